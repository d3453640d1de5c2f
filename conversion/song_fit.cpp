/*
 * Measures a song against the heard trace in two stages. hearSteps reduces the frame-by-frame
 * trace to one loudness per step and voice, and a single walk then looks up the voice each channel
 * plays in those loudnesses. songFit and forEachKeptNote share that walk, so the totals and the
 * reported notes follow the same rules. Nothing is remembered between calls.
 */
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
};

// Calls `note` for the kept notes and counts the steps.
Tally tally(const HeardSteps& heard, const Song& song,
            const std::function<void(const KeptNote&)>* note) {
    Tally t;
    // Steps beyond the shortest of the three lists are ignored, so the indexing below stays in
    // range.
    const std::size_t steps =
        std::min({song.channels[0].size(), song.channels[1].size(), heard.noteLoudness.size()});
    struct Last {
        int tone = -1;
        int centiHz = 0;
        double cents = 0.0;
    };
    // Kept outside the step loop, so a note that resumes after a rest reuses its error.
    std::array<Last, 2> lastPlay{};
    for (std::size_t s = 0; s < steps; ++s) {
        const auto& loudness = heard.noteLoudness[s];
        if (std::none_of(loudness.begin(), loudness.end(), [](float l) { return l > 0.0f; })) {
            continue;
        }
        ++t.audibleSteps;
        bool kept = false;
        for (std::size_t ch = 0; ch < 2; ++ch) {
            const SongStep& step = song.channels[ch][s];
            if (step.voice < 1 || step.voice > kMostSidVoices || step.toneIndex == 0 || step.drum) {
                continue;
            }
            const float heardAs = loudness[static_cast<std::size_t>(step.voice - 1)];
            if (heardAs <= 0.0f) continue;
            kept = true;
            // The step still counts as kept, but without a pitch there is no ratio to take a
            // logarithm of.
            if (step.centiHz <= 0) continue;
            // A note mostly lasts many steps: its error is worked out once.
            Last& last = lastPlay[ch];
            if (step.toneIndex != last.tone || step.centiHz != last.centiHz) {
                const double toneHz =
                    kTiaSounds[static_cast<std::size_t>(step.toneIndex)].frequencyHz;
                last = {step.toneIndex, step.centiHz, centsBetween(toneHz, step.centiHz / 100.0)};
            }
            ++t.notes;
            t.centsSum += std::fabs(last.cents);
            // The KeptNote refers to the step inside `song`, so a callback that stores it must not
            // outlive the song.
            if (note != nullptr) (*note)({s, ch, step, heardAs, last.cents});
        }
        // Counted once even when both channels play heard notes, while `notes` then grows by two.
        if (kept) ++t.keptSteps;
    }
    return t;
}

}  // namespace

HeardSteps hearSteps(const HeardTrace& heard, const StepFrames& steps) {
    HeardSteps out;
    out.noteLoudness.resize(steps.size());
    for (std::size_t s = 0; s < steps.size(); ++s) {
        const std::size_t first = steps.first(s);
        const std::size_t last = steps.last(s);
        for (std::size_t v = 0; v < static_cast<std::size_t>(heard.voices); ++v) {
            float sum = 0.0f;
            for (std::size_t f = first; f <= last && f < heard.frames.size(); ++f) {
                const HeardVoice& h = heard.frames[f][v];
                if (h.audible && !h.noise && heard.pitchHz(h) >= kLowestHeardPitchHz) {
                    sum += h.loudness;
                }
            }
            // Frames past the trace's end still count in the divisor, as silence: two frames at
            // 0.5 in a four-frame step give 0.25.
            out.noteLoudness[s][v] = sum / static_cast<float>(last - first + 1);
        }
    }
    return out;
}

SongFit songFit(const HeardSteps& heard, const Song& song) {
    const Tally t = tally(heard, song, nullptr);
    SongFit fit;
    fit.audibleSteps = t.audibleSteps;
    fit.keptSteps = t.keptSteps;
    if (t.audibleSteps > 0) fit.keptShare = static_cast<double>(t.keptSteps) / t.audibleSteps;
    if (t.notes > 0) fit.meanCentsError = t.centsSum / t.notes;
    return fit;
}

void forEachKeptNote(const HeardSteps& heard, const Song& song,
                     const std::function<void(const KeptNote&)>& note) {
    tally(heard, song, &note);
}

}  // namespace corvane
