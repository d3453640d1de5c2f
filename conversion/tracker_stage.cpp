#include "conversion/tracker_stage.h"

#include <algorithm>
#include <limits>

#include "conversion/tia_sound_table.h"

namespace corvane {

// The tracker, which sees no song, states the include's ROM beside the
// module's: two tables of one byte a step.
static_assert(kIncludeRomBytes == 2 * kChannelSteps);

namespace {

// PSID text fields are Latin-1; the module is UTF-8.
std::string utf8FromLatin1(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

}  // namespace

Remedy fewerRowsRemedy(const TrackerAsk& ask) {
    if (ask.coarserPossible && ask.audiblePossible) return Remedy::FewerModuleRows;
    if (ask.coarserPossible) return Remedy::ShorterOrCoarserModule;
    if (ask.audiblePossible) return Remedy::ShorterOrAudibleModule;
    return Remedy::ShorterModule;
}

TrackerTvMode trackerTvMode(const Tempo& tempo, const SidClock& clock) {
    // A PAL tune keeps its own speed only on a PAL console.
    return &tempo == &kTuneTempo && clock.frameHz < 55.0 ? TrackerTvMode::Pal : TrackerTvMode::Ntsc;
}

TrackerScore trackerScore(const Song& song, const StepFrames& steps, const SidTrace& trace,
                          const HeardTrace& heard, const TrackerAsk& ask) {
    TrackerScore score;
    score.tvMode = ask.tvMode;
    score.tuneFrameHz = heard.clock.frameHz;
    score.passFrames = ask.passFrames;
    score.untilLoop = ask.untilLoop;
    score.budget = ask.budget;
    score.framesPerStep = ask.framesPerStep;
    score.title = utf8FromLatin1(trace.header.title);
    score.author = utf8FromLatin1(trace.header.author);
    score.released = utf8FromLatin1(trace.header.released);
    score.options = ask.options;
    for (const TiaFamily& family : kTiaFamilies) {
        score.divider[family.audc & 15u] = family.divider;
    }
    const std::size_t frames = std::min({steps.frames(), trace.frames.size(), heard.frames.size()});
    // The step each frame is heard in: the first that holds it (at the
    // tune's tempo a frame may be held over two steps).
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> stepOf(frames, kNone);
    for (std::size_t k = 0; k < steps.size() && k < song.channels[0].size(); ++k) {
        for (std::size_t f = steps.first(k); f <= steps.last(k) && f < frames; ++f) {
            if (stepOf[f] == kNone) stepOf[f] = k;
        }
    }
    // Each voice's gate, from the SID that holds it: the first alone, or
    // every SID of a tune that plays on several, in the order heard.
    const auto voices = static_cast<std::size_t>(heard.voices);
    std::vector<std::array<bool, kMostSidVoices>> gates(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t c = 0; c * kSidVoices < voices; ++c) {
            const SidChipTrace* apart = trace.chips.empty() ? nullptr : &trace.chips[c];
            if (apart != nullptr && f >= apart->frames.size()) continue;
            const SidRegisters chip = apart == nullptr
                                          ? chipRegisters(trace, trace.frames[f])
                                          : mixSidRegisters(apart->frames[f].sid, apart->initSid,
                                                            apart->frames[f].playWritten);
            for (std::size_t v = 0; v < kSidVoices; ++v) {
                gates[f][c * kSidVoices + v] = (chip.voices[v].control & kControlGate) != 0;
            }
        }
    }
    for (std::size_t c = 0; c < 2; ++c) {
        std::vector<ScoreFrame>& line = score.channels[c];
        line.resize(frames);
        for (std::size_t f = 0; f < frames; ++f) {
            if (stepOf[f] == kNone) continue;
            const SongStep& step = song.channels[c][stepOf[f]];
            if (step.toneIndex == 0 || step.voice < 1 ||
                static_cast<std::size_t>(step.voice) > voices) {
                continue;
            }
            const auto v = static_cast<std::size_t>(step.voice - 1);
            const HeardVoice& voice = heard.frames[f][v];
            ScoreFrame& now = line[f];
            now.voice = step.voice;
            now.audc = tiaFamily(step.toneIndex).audc;
            now.audf = step.toneIndex & (kTiaFamilySize - 1);
            now.drum = voice.noise;
            now.released = f > 0 && gates[f - 1][v] && !gates[f][v];
            now.loudness = voice.loudness;
            // The song hears a strike by its step: the step's first frame
            // takes it, where the step's tone begins.
            if (f == steps.first(stepOf[f])) {
                for (std::size_t g = f; g <= std::min(steps.last(stepOf[f]), frames - 1); ++g) {
                    now.struck = now.struck || heard.frames[g][v].noteStart;
                }
            }
        }
    }
    return score;
}

Result<TrackerBuild> trackerStage(const Song& song, const StepFrames& steps, const SidTrace& trace,
                                  const HeardTrace& heard, const TrackerAsk& ask) {
    Result<TrackerBuild> built = buildTrackerModule(trackerScore(song, steps, trace, heard, ask));
    if (!built && built.remedy() == Remedy::FewerModuleRows) {
        Error error = built.error();
        error.remedy = fewerRowsRemedy(ask);
        return error;
    }
    return built;
}

}  // namespace corvane
