// How well a song keeps what a listener hears of the tune: a plain summary,
// computed from the heard trace and the song alone, for a conversion's
// report and for a batch of them.
//
// It counts notes only. A step counts as audible when the envelope model
// (heard_voices.h) hears a voice play a note (not noise, and at a pitch
// above the lowest a listener hears as a tone) in any of the
// frames the step holds (tempo.h), and as kept when a channel plays one of
// those voices as a note. Every channel playing such a note adds its error:
// how far its tone is from the pitch the step meant to play (the step's
// centiHz, transposition included, as the CSV's cents column shows it). A
// step where only drums sound is not counted, and a drum played is neither
// kept nor missed: a noise has no pitch to miss.
//
//   const HeardSteps heard = hearSteps(hearVoices(trace), steps);
//   const SongFit fit = songFit(heard, song);
//   // "fit: 87 % of audible steps kept, mean error 14 cents"
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "conversion/heard_voices.h"
#include "conversion/song.h"
#include "conversion/tempo.h"
#include "emulation/sid_trace.h"

namespace corvane {

struct SongFit {
    int audibleSteps = 0;  // steps where a voice is heard playing a note
    int keptSteps = 0;     // of those, steps where a channel plays one of those notes
    // keptSteps / audibleSteps; 1 when nothing is heard, as nothing is lost.
    double keptShare = 1.0;
    // Mean absolute error of the kept notes' tones, in cents; 0 when none.
    double meanCentsError = 0.0;

    bool operator==(const SongFit&) const = default;
};

// A voice whose oscillator runs slower than this moves the speaker without a
// tone anyone hears (a frequency register of 2 is about a tenth of a hertz):
// no note to keep.
inline constexpr double kLowestHeardPitchHz = 20.0;

// Per step and voice, how loud the voice sounds as a note over the step's
// frames (their mean; 0 where it plays no note in them).
struct HeardSteps {
    std::vector<std::array<float, kMostSidVoices>> noteLoudness;
};

HeardSteps hearSteps(const HeardTrace& heard, const StepFrames& steps);

SongFit songFit(const HeardSteps& heard, const Song& song);

// One kept note: the step, the channel, what it plays, how loud its voice
// is, and how far its tone lies above the pitch meant, in cents.
struct KeptNote {
    std::size_t step;
    std::size_t channel;
    const SongStep& plays;
    float loudness;
    double centsOff;  // negative: the tone is flat
};

// Calls `note` for every kept note, step by step, channel 1 before 2.
void forEachKeptNote(const HeardSteps& heard, const Song& song,
                     const std::function<void(const KeptNote&)>& note);

}  // namespace corvane
