// How well a song keeps what a listener hears of the tune: a plain summary,
// computed from the register trace and the song alone, for a conversion's
// report and for a batch of them.
//
// A step counts as audible when the envelope model (heard_voices.h) hears at
// least one voice at the step's last frame, and as kept when a channel plays
// one of the voices heard there. Every channel playing a heard note adds its
// error: how far its tone is from the pitch the step meant to play (the
// step's centiHz, transposition included, as the CSV's cents column shows
// it). Drums are kept like notes but have no pitch to miss.
//
//   const SongFit fit = songFit(trace, song);
//   // "fit: 87 % of audible steps kept, mean error 14 cents"
#pragma once

#include "conversion/heard_voices.h"
#include "conversion/song.h"
#include "emulation/sid_trace.h"

namespace corvane {

struct SongFit {
    int audibleSteps = 0;  // steps where a voice is heard
    int keptSteps = 0;     // of those, steps where a channel plays a heard voice
    // keptSteps / audibleSteps; 1 when nothing is heard, as nothing is lost.
    double keptShare = 1.0;
    // Mean absolute error of the kept notes' tones, in cents; 0 when none.
    double meanCentsError = 0.0;

    bool operator==(const SongFit&) const = default;
};

SongFit songFit(const SidTrace& trace, const Song& song);
SongFit songFit(const HeardTrace& heard, const Song& song);

// The same notes' absolute error, each weighted by its loudness: what
// transposition minimises, so loud notes count for more than fading ones.
// 0 when no note is kept.
double loudnessWeightedCentsError(const HeardTrace& heard, const Song& song);

}  // namespace corvane
