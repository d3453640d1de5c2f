// Choosing TIA tones for what the SID plays, by ear: notes go to the tones
// that sound as a clear pitch, drums to the noise families.
//
// Each family of the tone table is one TIA waveform, and the waveform decides
// what the family is good for:
//
//   SQUARE  a square wave (divide by 2)                      notes
//   SAW     the 4-bit poly, repeating every 15 pulses         notes (buzzy)
//   ENGINE  the 5-bit poly clocking the 4-bit, 465 pulses     drums: a low rumble
//   BASS    a pure tone divided by 31                         notes
//   PITFALL the 5-bit poly, 31 pulses                         never: BASS's pitches again
//   NOISE   the 9-bit poly, 511 pulses                        drums: white noise
//   LEAD    a pure tone divided by 6                          notes
//   BUZZ    the 5-bit poly divided by 6, 93 pulses            notes (low buzz)
//
// Several note tones share a frequency (SQUARE_C6, SAW_C6 and LEAD_C6 are all
// 1,048 Hz; all of PITFALL repeats BASS). A shared frequency is one
// candidate pitch, offered by each family that has it, so no pitch is
// counted twice and the family a voice already plays can be kept.
//
//   const NoteTones tones(sounds);
//   ToneChoice c = tones.nearest(pitchCents(440.0), kNoFamily);
//   c = tones.forNote(pitchCents(1864.7), kNoFamily);  // A#6: SQUARE_Aw5, octaves -1
//   c = tones.follow(pitchCents(1880.0), c.tone, c.octaves, family);  // vibrato: stays put
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "conversion/tia_sound_table.h"

namespace corvane {

inline constexpr int kNoFamily = -1;

inline int toneFamily(int toneIndex) { return toneIndex / kTiaFamilySize; }

// Two candidate pitches this close count as equally close, and the voice's
// previous family decides between them.
inline constexpr double kEqualPitchCents = 5.0;
// A voice holds its tone until another tone is closer to its pitch by more
// than this: vibrato and slides within a quarter tone either side of the
// tone's own range do not make it jump.
inline constexpr double kHoldMarginCents = 50.0;
// A tone within a quarter tone of a note is heard as that note; beyond it,
// as the neighbouring one.
inline constexpr double kRightNoteCents = 50.0;

struct ToneChoice {
    int tone = 0;           // index in the tone table; 0, SILENT, when there is no pitch
    double centsOff = 0.0;  // the tone's pitch above the wanted one, in cents
    int octaves = 0;        // the octave the note is played in: -1 below its own, +1 above
};

// How far `hz` lies above `referenceHz`, in cents (a semitone is 100).
inline double centsBetween(double hz, double referenceHz) {
    return 1200.0 * std::log2(hz / referenceHz);
}

// A pitch as cents above 1 Hz: transposing adds to it.
inline double pitchCents(double hz) { return 1200.0 * std::log2(hz); }

class NoteTones {
  public:
    explicit NoteTones(const TiaSoundTable& sounds);

    // The note tone nearest to the pitch `cents` (pitchCents); among
    // candidates about equally close, one of `preferredFamily` (kNoFamily:
    // none).
    ToneChoice nearest(double cents, int preferredFamily) const;

    // The tone for a note: the nearest, unless that one is a wrong note (more
    // than kRightNoteCents off), and a tone an octave lower or higher plays
    // the note right; then the closer of those. The TIA's tones lie far
    // apart above D6 and in a few gaps lower down: a note 90 cents sharp is
    // heard as the next note up, while the same note an octave away keeps
    // the tune. `centsOff` is taken in the octave played.
    ToneChoice forNote(double cents, int preferredFamily) const;

    // Stays on `current` (a note tone), played `octaves` away from the
    // note's own octave, while no tone `forNote` would choose is closer to
    // `cents` by more than kHoldMarginCents; otherwise moves as `forNote`
    // does. A held note keeps its octave: a voice that drops an octave
    // changes its note.
    ToneChoice follow(double cents, int current, int octaves, int preferredFamily) const;

  private:
    struct Pitch {
        double cents;            // above 1 Hz
        std::vector<int> tones;  // in table order
    };
    std::vector<Pitch> pitches_;  // ascending
    std::array<double, kTiaSoundCount> toneCents_{};
};

// The drum tone for a noise voice at SID pitch `hz`: the NOISE or ENGINE
// tone whose shift register steps at the rate nearest the SID's own noise
// generator (16 steps per period of its pitch). Low drums, whose SID noise
// steps below 2 kHz (bass drums), rumble on ENGINE; the rest hiss on NOISE.
int drumTone(double hz, const TiaSoundTable& sounds);

}  // namespace corvane
