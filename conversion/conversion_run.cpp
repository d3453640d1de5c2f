/*
 * Turns one request into a finished conversion: it checks the request's numbers, has the machine
 * trace the tune, hears the trace as voices, settles the key and arranges the song, then builds a
 * module if asked. One trace serves both song and module, so its length is worked out beforehand
 * from the header's clock; afterwards the heard clock takes over. Warnings gather on the trace and
 * move into the conversion at the end. Two parsers read a song length and a module budget from
 * text.
 */
#include "conversion/conversion_run.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include "common/text.h"
#include "conversion/heard_voices.h"
#include "conversion/sid_clock.h"
#include "conversion/tracker_stage.h"
#include "tracker/tracker_player.h"

namespace corvane {
namespace {

// The clock the header names, for the frames the steps hold; a header that
// cannot be read is the machine's to report.
SidClock clockOf(const Result<PsidHeader>& header) {
    // The PAL fallback lets the trace length be worked out before the machine has run;
    // runConversion makes the steps again if the heard frame rate differs.
    return header ? sidClockFor(header.value().clock) : kPalClock;
}

// Module frames in one pass: the seconds asked for on the console (the
// module's frames are the tune's, played at the console's rate), or what
// the include's steps hold.
std::size_t passFrames(const ConversionRequest& request, const SidClock& clock,
                       const StepFrames& includeSteps) {
    if (request.length.seconds == 0.0) return includeSteps.frames();
    // Tempo and clock pick the TV mode, and that mode's rate turns seconds into frames: at a rate
    // of 60, 90 seconds would be 5400 frames.
    const double hz = trackerFrameRateHz(trackerTvMode(*request.tempo, clock));
    return static_cast<std::size_t>(std::llround(request.length.seconds * hz));
}

// The module's song's steps: those holding a pass and the rows' start
// offset, or the whole search for a loop; by default the include's.
std::size_t moduleSteps(const ConversionRequest& request, const SidClock& clock,
                        const StepFrames& includeSteps) {
    // runConversion compares the count with kChannelSteps to reuse the song it already has, so
    // this default must stay exactly that value.
    if (request.length.seconds == 0.0 && !request.length.untilLoop) return kChannelSteps;
    std::size_t frames = passFrames(request, clock, includeSteps) + 2 * kTrackerMaxSpeed;
    if (request.length.untilLoop) {
        frames = std::max(
            frames, static_cast<std::size_t>(std::llround(kLongestSongSeconds * clock.frameHz)));
    }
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
        // Tells one address from several by the space in the joining " and ", which relies on
        // hexAddress writing none itself.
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

// Tempo and transposition are named only when they differ from kTempo2600 and 0. `semitones` is
// the key finally used, which the automatic search may have set.
std::string moduleOptions(const ConversionRequest& request, int subtune, double semitones) {
    std::string options = "subtune " + std::to_string(subtune) + ", resolution " +
                          resolutionName(request.mask) + ", arrangement " +
                          std::string(request.arrangement->name);
    if (request.tempo != &kTempo2600) options += ", tempo " + std::string(request.tempo->name);
    if (semitones != 0.0) options += ", transposed " + shortNumber(semitones, true) + " semitones";
    return options;
}

}  // namespace

// The mask is one less than the frames in a step at the 2600's tempo: mask 3 gives "1:4".
std::string resolutionName(ResolutionMask mask) { return "1:" + std::to_string(mask + 1); }

std::optional<SongLength> parseSongLength(std::string_view text) {
    if (text == "loop") return SongLength{0.0, true};
    double seconds = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The end check refuses trailing text, as in "90s", where from_chars stops at the s. The
    // negated >= also refuses NaN, which from_chars can read and which a plain < would let
    // through.
    if (error != std::errc{} || end != text.data() + text.size() ||
        !(seconds >= kShortestSongSeconds) || seconds > kLongestSongSeconds) {
        return std::nullopt;
    }
    return SongLength{seconds, false};
}

std::optional<int> parseModuleBudget(std::string_view text) {
    // 0 stands for "none" and is a valid result, so a caller must test the optional itself, not
    // its value.
    if (text == "none") return 0;
    int bytes = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
    // A number too large for int sets an error, and "4096x" stops before the x; both give nullopt,
    // like a number out of range.
    if (error != std::errc{} || end != text.data() + text.size() || bytes < kSmallestModuleBudget ||
        bytes > kLargestModuleBudget) {
        return std::nullopt;
    }
    return bytes;
}

Result<Conversion> runConversion(const ConversionRequest& request, TuneMachine& machine,
                                 const TiaSoundTable& sounds) {
    Result<TuneFile> tune = readTuneFile(request.path);
    if (!tune) return Error{tune.message()};
    return runConversion(tune.value(), request, machine, sounds);
}

Result<Conversion> runConversion(const TuneFile& file, const ConversionRequest& request,
                                 TuneMachine& machine, const TiaSoundTable& sounds) {
    // The header is read once and goes with the tune to the machine.
    const Result<PsidHeader> header = headerOf(file);
    // Declared out here because `tune` may refer to it until the function returns. The bytes are
    // copied only when the header was readable and the file did not carry one.
    std::optional<TuneFile> withHeader;
    if (header && !file.header) withHeader = TuneFile{file.name, file.bytes, header.value()};
    const TuneFile& tune = withHeader ? *withHeader : file;
    const Transposition& transposition = request.transposition;
    // Written as a negated <= so that NaN is refused too. With an automatic key `semitones` goes
    // unread, so it is not checked.
    if (!transposition.automatic && !(std::fabs(transposition.semitones) <= kTranspositionLimit)) {
        return Error{"transposition by " + std::to_string(transposition.semitones) +
                     " semitones is beyond the " + shortNumber(kTranspositionLimit) +
                     " either way a song may move"};
    }
    if (!isResolutionMask(request.mask)) {
        return Error{"resolution mask " + std::to_string(request.mask) +
                     " is not one of 0, 1, 3, 7 and 15"};
    }
    const SongLength& length = request.length;
    if (!(length.seconds >= 0.0 && length.seconds <= kLongestSongSeconds)) {
        return Error{"a song of " + std::to_string(length.seconds) + " seconds is beyond the " +
                     shortNumber(kLongestSongSeconds) + " a conversion follows"};
    }
    const SidClock named = clockOf(header);
    StepFrames steps = request.tempo->steps(request.mask, named);
    std::size_t traceFrames = steps.frames();
    if (request.module) {
        // The module's song may need more frames than the include's, or fewer for a short length,
        // so the trace covers the longer of the two.
        traceFrames = std::max(
            traceFrames,
            request.tempo->steps(request.mask, named, moduleSteps(request, named, steps)).frames());
    }
    Result<SidTrace> traced = machine.trace(tune, {request.subtune, traceFrames});
    if (!traced) return traced.error();
    SidTrace& trace = traced.value();
    if (!request.arrangement->followsEverySid) warnOfOtherSids(trace, *request.arrangement);

    Conversion conversion;
    const HeardTrace heard = hearVoices(trace);
    // The machine's reading of the clock is the one the voices are heard by.
    if (heard.clock.frameHz != named.frameHz)
        steps = request.tempo->steps(request.mask, heard.clock);
    const HeardSteps heardSteps = hearSteps(heard, steps);
    // The input holds references, so trace, heard and steps must outlive the arranger and stay
    // unchanged while it is in use.
    const std::unique_ptr<Arranger> arranger =
        request.arrangement->prepare({trace, heard, steps, sounds});
    conversion.semitones = transposition.automatic
                               ? chooseTransposition(heardSteps, *arranger).semitones
                               : transposition.semitones;
    conversion.song = arranger->song(conversion.semitones);
    conversion.fit = songFit(heardSteps, conversion.song);
    if (request.module) {
        // The tracker stage, once: the song over the module's length (the
        // include's own when that is its length) and the frames its steps hold.
        const std::size_t count = moduleSteps(request, heard.clock, steps);
        const StepFrames moduleFrames = request.tempo->steps(request.mask, heard.clock, count);
        // The key settled for the include's song is used again, not searched anew, so both songs
        // agree. The temporary arranger lives to the end of the statement, and song() returns by
        // value.
        const Song longer = count == static_cast<std::size_t>(kChannelSteps)
                                ? conversion.song
                                : request.arrangement->prepare({trace, heard, moduleFrames, sounds})
                                      ->song(conversion.semitones);
        TrackerAsk ask;
        ask.tvMode = trackerTvMode(*request.tempo, heard.clock);
        ask.passFrames = passFrames(request, heard.clock, steps);
        // At the 2600's tempo a step holds mask + 1 frames, so mask 3 gives 4; other tempos pass
        // 1.
        ask.framesPerStep = request.tempo == &kTempo2600 ? request.mask + 1 : 1;
        ask.untilLoop = length.untilLoop;
        ask.budget = request.moduleBudget;
        ask.options = moduleOptions(request, trace.subtune, conversion.semitones);
        ask.coarserPossible = request.mask != kResolutionMasks.back();
        ask.audiblePossible = request.arrangement != &kAudible;
        Result<TrackerBuild> built = trackerStage(longer, moduleFrames, trace, heard, ask);
        // A module that cannot be built fails the whole conversion, although the song and its fit
        // are ready.
        if (!built) return built.error();
        conversion.module = std::move(built.value());
    }
    if (conversion.song.allSilent() && !trace.silenceExplained) {
        trace.warnings.push_back({"every step of both channels is SILENT: " +
                                  std::string(request.arrangement->silentBecause) + " in the " +
                                  groupedNumber(trace.frames.size()) +
                                  " frames converted (check the subtune, or whether the tune "
                                  "starts later)"});
    }
    // These moves strip the trace, so they must stay after the last use of its header and
    // warnings. The subtune comes from the trace, not from the request.
    conversion.header = std::move(trace.header);
    conversion.subtune = trace.subtune;
    conversion.frames = trace.frames.size();
    conversion.warnings = std::move(trace.warnings);
    conversion.playedOn = std::move(trace.playedOn);
    return conversion;
}

}  // namespace corvane
