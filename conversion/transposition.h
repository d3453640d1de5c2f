// Transposition: every pitch of a tune shifted by a number of semitones
// before it is matched to a TIA tone, because the TIA's tones are few and
// unevenly spread and a tune in another key may meet them better.
//
// `automatic` tries every shift from -6 to +6 semitones in tenths of a
// semitone (10 cents) and keeps the one whose song sounds best by one cost
// over the kept notes (song_fit.h), each weighted by its loudness:
//
// - Out of tune: a listener hears a note off from the others, not a whole
//   tune a little off A440 (C64 tunes keep their own tuning tables). So the
//   error counted is each tone's distance from the pitch meant less the
//   detune most of the tune has (the weighted median), plus kDetuneShare of
//   that detune, so that of two keys equally in tune with themselves the one
//   nearer the pitches meant wins. A tone more than kWrongNoteBeyondCents
//   (a quarter tone) from its note, so reckoned, is heard as the next note
//   instead: it costs kWrongNoteCents more.
// - Timbre: a note on BUZZ, the 5-bit poly that sounds more a rasp than a
//   pitch (where the low notes go below BASS's lowest tone), costs
//   kNoisyCents; a note on another family than the note its channel played
//   the step before for the same voice costs kFamilyChangeCents: a line that
//   hops between timbres is heard as two instruments.
// - The shift itself: kCentsPerSemitone per semitone. A shift moves every
//   note away from what was written, so per semitone it must make the notes
//   truer by about what a listener can just tell apart in pitch (5 to 10
//   cents); a small gain never buys a large shift.
//
// A shift that puts a larger share of the notes (by loudness) on the noisy
// family than the tune's own key does is never taken. The search starts
// from 0 and takes another shift only when its cost is strictly lower, so it
// never chooses a shift worse than leaving the key alone, and of equally
// good shifts it keeps the smallest.
//
//   const HeardSteps heard = hearSteps(hearVoices(trace), steps);
//   TranspositionChoice c = chooseTransposition(heard, *kAudible.prepare(input));
#pragma once

#include <optional>
#include <string_view>

#include "conversion/arrangement.h"
#include "conversion/song.h"
#include "conversion/song_fit.h"
#include "conversion/tone_choice.h"

namespace corvane {

struct Transposition {
    bool automatic = false;
    double semitones = 0.0;  // used when not automatic; decimals allowed
};

// A requested shift must lie within two octaves either way.
inline constexpr double kTranspositionLimit = 24.0;

// `automatic` searches -6 ... +6 semitones in tenths.
inline constexpr int kAutoTranspositionRange = 6;

inline constexpr double kDetuneShare = 0.5;
inline constexpr double kWrongNoteBeyondCents = kRightNoteCents;
inline constexpr double kWrongNoteCents = 100.0;
inline constexpr double kNoisyCents = 100.0;
inline constexpr double kFamilyChangeCents = 50.0;
inline constexpr double kCentsPerSemitone = 10.0;

// What a song costs in a key, by the criterion above.
struct TranspositionCost {
    double cost = 0.0;        // in cents, the shift's own cost included
    double noisyShare = 0.0;  // of the notes' loudness, on the noisy family

    bool operator==(const TranspositionCost&) const = default;
};

TranspositionCost transpositionCost(const HeardSteps& heard, const Song& song, double semitones);

struct TranspositionChoice {
    double semitones = 0.0;
    TranspositionCost chosen;  // of the chosen song
    TranspositionCost untransposed;
};

TranspositionChoice chooseTransposition(const HeardSteps& heard, const Arranger& arranger);

// The shift as a musician types it: "auto", or a number of semitones within
// two octaves either way, decimals and a leading "+" allowed ("-2.5", "+7").
// Nothing for any other text.
std::optional<Transposition> parseTransposition(std::string_view text);

}  // namespace corvane
