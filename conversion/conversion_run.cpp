#include "conversion/conversion_run.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include "common/text.h"
#include "conversion/heard_voices.h"
#include "conversion/sid_clock.h"

namespace corvane {
namespace {

// The clock the header names, for the frames the steps hold; a header that
// cannot be read is the machine's to report.
SidClock clockOf(const TuneFile& tune) {
    Result<PsidHeader> header = parsePsidHeader(tune.bytes, tune.name);
    return header ? sidClockFor(header.value().clock) : kPalClock;
}

// Frames of the tune a length covers, at the frame rate its header names.
std::size_t framesIn(const SidClock& clock, double seconds) {
    return static_cast<std::size_t>(std::llround(seconds * clock.frameHz));
}

std::size_t framesAsked(const SidClock& clock, const ConversionRequest& request) {
    if (request.length.seconds == 0.0) return framesFor(request.mask);
    return framesIn(clock, request.length.seconds);
}

// The longer song's steps: those holding the frames asked for, or the whole
// search for a loop; by default the include's.
std::size_t stepsFor(const SidClock& clock, const ConversionRequest& request) {
    if (request.length.seconds == 0.0 && !request.length.untilLoop) return kChannelSteps;
    const std::size_t frames =
        request.length.untilLoop
            ? std::max(framesAsked(clock, request), framesIn(clock, kLongestSongSeconds))
            : framesAsked(clock, request);
    return request.tempo->covering(frames, request.mask, clock);
}

// A tune that writes a second or third SID, for an arrangement that plays
// the first SID's voices alone: where the others' writes went.
void warnOfOtherSids(SidTrace& trace, const Arrangement& arrangement) {
    std::string mirrored;
    std::string unheard;
    for (std::size_t c = 1; c < trace.chips.size(); ++c) {
        const SidChipTrace& chip = trace.chips[c];
        if (chip.writes == 0) continue;
        // The minimal machine's window covers $D400-$D7FF.
        std::string& list = trace.mirroredWindow && chip.address < 0xD800 ? mirrored : unheard;
        list += (list.empty() ? "" : " and ") + hexAddress(chip.address);
    }
    const std::string name(arrangement.name);
    const auto sids = [](const std::string& list) {
        return list.find(' ') == std::string::npos ? "the SID at " + list : "the SIDs at " + list;
    };
    if (!mirrored.empty()) {
        trace.warnings.push_back(
            {"the tune also writes " + sids(mirrored) + ", which " + name +
                 " cannot follow: the minimal machine's SID window mirrors those writes onto the "
                 "first SID's registers, so the voices of both are read mixed",
             Remedy::EverySid});
    }
    if (!unheard.empty()) {
        trace.warnings.push_back({"the tune also writes " + sids(unheard) + ", which " + name +
                                      " does not follow: only the first SID's voices are read",
                                  Remedy::EverySid});
    }
}

}  // namespace

std::optional<SongLength> parseSongLength(std::string_view text) {
    if (text == "loop") return SongLength{0.0, true};
    double seconds = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc{} || end != text.data() + text.size() || !(seconds >= 1.0) ||
        seconds > kLongestSongSeconds) {
        return std::nullopt;
    }
    return SongLength{seconds, false};
}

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
    const SidClock named = clockOf(tune);
    StepFrames steps = request.tempo->steps(request.mask, named);
    const std::size_t longerSteps = stepsFor(named, request);
    StepFrames longerFrames = request.tempo->steps(request.mask, named, longerSteps);
    Result<SidTrace> traced =
        machine.trace(tune, {request.subtune, std::max(steps.frames(), longerFrames.frames())});
    if (!traced) return traced.error();
    SidTrace& trace = traced.value();
    if (!request.arrangement->followsEverySid) warnOfOtherSids(trace, *request.arrangement);

    Conversion conversion;
    const HeardTrace heard = hearVoices(trace);
    // The machine's reading of the clock is the one the voices are heard by.
    if (heard.clock.frameHz != named.frameHz) {
        steps = request.tempo->steps(request.mask, heard.clock);
        longerFrames = request.tempo->steps(request.mask, heard.clock, longerSteps);
    }
    const HeardSteps heardSteps = hearSteps(heard, steps);
    const std::unique_ptr<Arranger> arranger =
        request.arrangement->prepare({trace, heard, steps, sounds});
    conversion.semitones = transposition.automatic
                               ? chooseTransposition(heardSteps, *arranger).semitones
                               : transposition.semitones;
    conversion.song = arranger->song(conversion.semitones);
    conversion.fit = songFit(heardSteps, conversion.song);
    conversion.longer.arrangement = request.arrangement;
    conversion.longer.untilLoop = length.untilLoop;
    conversion.longer.frames = framesAsked(named, request);
    if (longerSteps == static_cast<std::size_t>(kChannelSteps)) {
        conversion.longer.song = conversion.song;
    } else {
        conversion.longer.song = request.arrangement->prepare({trace, heard, longerFrames, sounds})
                                     ->song(conversion.semitones);
    }
    conversion.longer.trace = trace;
    if (conversion.song.allSilent() && !trace.silenceExplained) {
        trace.warnings.push_back({"every step of both channels is SILENT: " +
                                  std::string(request.arrangement->silentBecause) + " in the " +
                                  groupedNumber(trace.frames.size()) +
                                  " frames converted (check the subtune, or whether the tune "
                                  "starts later)"});
    }
    conversion.header = std::move(trace.header);
    conversion.subtune = trace.subtune;
    conversion.frames = trace.frames.size();
    conversion.warnings = std::move(trace.warnings);
    conversion.playedOn = std::move(trace.playedOn);
    return conversion;
}

}  // namespace corvane
