// Transposition: every pitch of a tune shifted by a number of semitones
// before it is matched to a TIA tone, because the TIA's tones are few and
// unevenly spread and a tune in another key may meet them better.
//
// `automatic` tries every shift from -6 to +6 semitones in tenths of a
// semitone (10 cents) and keeps the one whose song has the least
// loudness-weighted mean error over the heard notes (song_fit.h). It starts
// from 0 and takes another shift only when that is strictly better, so it
// never chooses a shift worse than leaving the key alone, and of equally
// good shifts it keeps the smallest.
//
//   const HeardTrace heard = hearVoices(trace);
//   TranspositionChoice c = chooseTransposition(
//       heard, [&](double semitones) { return arrangeRotate(trace, mask, sounds, semitones); });
#pragma once

#include <functional>

#include "conversion/heard_voices.h"
#include "conversion/song.h"

namespace corvane {

struct Transposition {
    bool automatic = false;
    double semitones = 0.0;  // used when not automatic; decimals allowed
};

// A requested shift must lie within two octaves either way.
inline constexpr double kTranspositionLimit = 24.0;

// `automatic` searches -6 ... +6 semitones in tenths.
inline constexpr int kAutoTranspositionRange = 6;

struct TranspositionChoice {
    double semitones = 0.0;
    double weightedCentsError = 0.0;  // of the chosen song
    double untransposedWeightedCentsError = 0.0;
};

// `arrange` makes the song for a shift in semitones.
TranspositionChoice chooseTransposition(const HeardTrace& heard,
                                        const std::function<Song(double)>& arrange);

}  // namespace corvane
