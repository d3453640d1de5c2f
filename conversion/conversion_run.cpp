#include "conversion/conversion_run.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "common/text.h"
#include "conversion/audible_arrangement.h"
#include "conversion/heard_voices.h"
#include "conversion/sid_clock.h"

namespace corvane {
namespace {

// Frames of the tune a length covers, at the frame rate its header names.
std::size_t framesIn(const TuneFile& tune, double seconds) {
    Result<PsidHeader> header = parsePsidHeader(tune.bytes, tune.name);
    const SidClock clock = header ? sidClockFor(header.value().clock) : kPalClock;
    return static_cast<std::size_t>(std::llround(seconds * clock.frameHz));
}

std::size_t framesAsked(const TuneFile& tune, const ConversionRequest& request) {
    if (request.length.seconds == 0.0) return framesFor(request.mask);
    return framesIn(tune, request.length.seconds);
}

// The longer song's steps: the frames asked for, or the whole search for a
// loop, in whole steps.
std::size_t stepsFor(const TuneFile& tune, const ConversionRequest& request) {
    const std::size_t frames =
        request.length.untilLoop
            ? std::max(framesAsked(tune, request), framesIn(tune, kLongestSongSeconds))
            : framesAsked(tune, request);
    const std::size_t framesPerStep = static_cast<std::size_t>(request.mask) + 1;
    return (frames + framesPerStep - 1) / framesPerStep;
}

}  // namespace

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
    const SongLength& length = request.length;
    if (!(length.seconds >= 0.0 && length.seconds <= kLongestSongSeconds)) {
        return Error{"a song of " + std::to_string(length.seconds) +
                     " seconds is beyond the 600 a conversion follows"};
    }
    const std::size_t longerSteps = stepsFor(tune, request);
    Result<SidTrace> traced = machine.trace(
        tune,
        {request.subtune, std::max(framesFor(request.mask),
                                   longerSteps * (static_cast<std::size_t>(request.mask) + 1))});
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
    conversion.longer.arrangement = request.arrangement;
    conversion.longer.untilLoop = length.untilLoop;
    conversion.longer.frames = framesAsked(tune, request);
    if (longerSteps == static_cast<std::size_t>(kChannelSteps)) {
        conversion.longer.song = conversion.song;
    } else {
        const int steps = static_cast<int>(longerSteps);
        conversion.longer.song =
            request.arrangement == Arrangement::Audible
                ? AudibleArrangement(heard, request.mask, sounds, steps).song(conversion.semitones)
                : arrangeRotate(trace, request.mask, sounds, conversion.semitones, steps);
    }
    conversion.longer.trace = trace;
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
