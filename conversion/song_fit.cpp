#include "conversion/song_fit.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "conversion/tia_sound_table.h"
#include "conversion/tone_choice.h"

namespace corvane {
namespace {

struct Tally {
    int audibleSteps = 0;
    int keptSteps = 0;
    int notes = 0;
    double centsSum = 0.0;
    double weightedCentsSum = 0.0;
    double weightSum = 0.0;
};

Tally tally(const HeardTrace& heard, const Song& song) {
    Tally t;
    const std::size_t framesPerStep = static_cast<std::size_t>(song.mask) + 1;
    const std::size_t steps = std::min(song.channels[0].size(), song.channels[1].size());
    struct Last {
        int tone = -1;
        int centiHz = 0;
        double cents = 0.0;
    };
    std::array<Last, 2> lastPlay{};
    for (std::size_t s = 0; s < steps; ++s) {
        const std::size_t frame = (s + 1) * framesPerStep - 1;
        if (frame >= heard.frames.size()) break;
        const auto& voices = heard.frames[frame];
        bool anyHeard = false;
        for (const HeardVoice& v : voices) anyHeard = anyHeard || v.audible;
        if (!anyHeard) continue;
        ++t.audibleSteps;
        bool kept = false;
        for (std::size_t ch = 0; ch < 2; ++ch) {
            const SongStep& step = song.channels[ch][s];
            if (step.voice < 1 || step.voice > kSidVoices || step.toneIndex == 0) continue;
            const HeardVoice& v = voices[static_cast<std::size_t>(step.voice - 1)];
            if (!v.audible) continue;
            kept = true;
            if (v.noise || step.centiHz <= 0) continue;
            // A note mostly lasts many steps: its error is worked out once.
            Last& last = lastPlay[ch];
            if (step.toneIndex != last.tone || step.centiHz != last.centiHz) {
                const double toneHz =
                    kTiaSounds[static_cast<std::size_t>(step.toneIndex)].frequencyHz;
                last = {step.toneIndex, step.centiHz,
                        std::fabs(centsBetween(toneHz, step.centiHz / 100.0))};
            }
            const double cents = last.cents;
            ++t.notes;
            t.centsSum += cents;
            t.weightedCentsSum += cents * v.loudness;
            t.weightSum += v.loudness;
        }
        if (kept) ++t.keptSteps;
    }
    return t;
}

}  // namespace

SongFit songFit(const SidTrace& trace, const Song& song) {
    return songFit(hearVoices(trace), song);
}

SongFit songFit(const HeardTrace& heard, const Song& song) {
    const Tally t = tally(heard, song);
    SongFit fit;
    fit.audibleSteps = t.audibleSteps;
    fit.keptSteps = t.keptSteps;
    if (t.audibleSteps > 0) fit.keptShare = static_cast<double>(t.keptSteps) / t.audibleSteps;
    if (t.notes > 0) fit.meanCentsError = t.centsSum / t.notes;
    return fit;
}

double loudnessWeightedCentsError(const HeardTrace& heard, const Song& song) {
    const Tally t = tally(heard, song);
    return t.weightSum > 0.0 ? t.weightedCentsSum / t.weightSum : 0.0;
}

}  // namespace corvane
