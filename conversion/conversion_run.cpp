#include "conversion/conversion_run.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "common/text.h"
#include "conversion/audible_arrangement.h"
#include "conversion/heard_voices.h"

namespace corvane {

Result<Conversion> runConversion(const ConversionRequest& request, TuneMachine& machine,
                                 const TiaSoundTable& sounds) {
    Result<TuneFile> tune = readTuneFile(request.path);
    if (!tune) return Error{tune.message()};
    return runConversion(tune.value(), request, machine, sounds);
}

Result<Conversion> runConversion(const TuneFile& tune, const ConversionRequest& request,
                                 TuneMachine& machine, const TiaSoundTable& sounds) {
    const Transposition& transposition = request.transposition;
    if (!transposition.automatic && !(std::fabs(transposition.semitones) <= kTranspositionLimit)) {
        return Error{"transposition by " + std::to_string(transposition.semitones) +
                     " semitones is beyond the 24 either way a song may move"};
    }
    if (!isResolutionMask(request.mask)) {
        return Error{"resolution mask " + std::to_string(request.mask) +
                     " is not one of 0, 1, 3, 7 and 15"};
    }
    if (request.longerSteps < 0) {
        return Error{"a longer song cannot have " + std::to_string(request.longerSteps) + " steps"};
    }
    const std::size_t longerFrames = static_cast<std::size_t>(request.longerSteps) *
                                     (static_cast<std::size_t>(request.mask) + 1);
    Result<SidTrace> traced =
        machine.trace(tune, {request.subtune, std::max(framesFor(request.mask), longerFrames)});
    if (!traced) return traced.error();
    SidTrace& trace = traced.value();

    Conversion conversion;
    const HeardTrace heard = hearVoices(trace);
    std::function<Song(double)> arrange;
    std::optional<AudibleArrangement> audible;
    if (request.arrangement == Arrangement::Audible) {
        audible.emplace(heard, request.mask, sounds);
        arrange = [&audible](double semitones) { return audible->song(semitones); };
    } else {
        arrange = [&](double semitones) {
            return arrangeRotate(trace, request.mask, sounds, semitones);
        };
    }
    conversion.semitones = transposition.automatic ? chooseTransposition(heard, arrange).semitones
                                                   : transposition.semitones;
    conversion.song = arrange(conversion.semitones);
    conversion.fit = songFit(heard, conversion.song);
    if (request.longerSteps > 0) {
        LongerSong longer;
        longer.song = request.arrangement == Arrangement::Audible
                          ? AudibleArrangement(heard, request.mask, sounds, request.longerSteps)
                                .song(conversion.semitones)
                          : arrangeRotate(trace, request.mask, sounds, conversion.semitones,
                                          request.longerSteps);
        longer.trace = trace;
        conversion.longer = std::move(longer);
    }
    if (conversion.song.allSilent() && !trace.silenceExplained) {
        // The audible arrangement is silent when nothing is heard, whatever
        // the frequency registers hold.
        const std::string why = request.arrangement == Arrangement::Audible
                                    ? "no voice was heard (gate, envelope, waveform and volume "
                                      "kept every one silent)"
                                    : "the tune played no pitch the TIA can sound";
        trace.warnings.push_back({"every step of both channels is SILENT: " + why + " in the " +
                                  groupedNumber(trace.frames.size()) +
                                  " frames converted (check the subtune, or whether the tune "
                                  "starts later)"});
    }
    conversion.header = std::move(trace.header);
    conversion.subtune = trace.subtune;
    conversion.frames = trace.frames.size();
    conversion.warnings = std::move(trace.warnings);
    return conversion;
}

}  // namespace corvane
