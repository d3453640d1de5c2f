#include "conversion/conversion_run.h"

namespace corvane {

Result<Conversion> runConversion(const ConversionRequest& request, TuneMachine& machine,
                                 const TiaSoundTable& sounds) {
    Result<TuneFile> tune = readTuneFile(request.path);
    if (!tune) return Error{tune.message()};
    return runConversion(tune.value(), request, machine, sounds);
}

Result<Conversion> runConversion(const TuneFile& tune, const ConversionRequest& request,
                                 TuneMachine& machine, const TiaSoundTable& sounds) {
    if (!isResolutionMask(request.mask)) {
        return Error{"resolution mask " + std::to_string(request.mask) +
                     " is not one of 0, 1, 3, 7 and 15"};
    }
    Result<SidTrace> traced = machine.trace(tune, {request.subtune, framesFor(request.mask)});
    if (!traced) return Error{traced.message()};
    SidTrace& trace = traced.value();

    Conversion conversion;
    conversion.song = arrangeRotate(trace, request.mask, sounds);
    conversion.header = std::move(trace.header);
    conversion.subtune = trace.subtune;
    conversion.playCalls = trace.playCalls;
    conversion.warnings = std::move(trace.warnings);
    return conversion;
}

}  // namespace corvane
