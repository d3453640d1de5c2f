// The `audible` arrangement: the two TIA channels play what a listener hears
// of the SID voices, by their envelopes (heard_voices.h): the three of one
// SID, or all six or nine of a tune that plays on two or three.
//
// A step is heard as a whole, over every frame it holds (tempo.h):
//
// - Hearing a step: a voice's note is the pitch it sounds most over the
//   step's frames (loudness times frames), and its loudness the mean over
//   them; a note struck anywhere in the step is struck in that step (a
//   strike whose note is outweighed by the one before counts in the next
//   step, where its note sounds), and a drum hit anywhere in it is a hit. At
//   1:1 a step is one frame and all of this is that frame.
// - The melody: of the voices sounding notes at least a quarter as loud as
//   the loudest, the one whose pitch moved to another note (another pitch
//   class: an octave jump repeats the note) most often within a second
//   either side is the melody, the higher one on a tie, if it moved at
//   least twice. A listener follows that line; a held pad or a bass
//   repeating its note is harmony a listener fills in while it is missing.
//   So the melody is never the voice that gives way to a struck note or a
//   unison, it takes a channel whenever it sounds, and a drum takes the
//   other channel first.
// - Notes: a voice keeps its channel for as long as it is heard, so a held
//   note never hops to the other channel. A struck note (or the melody)
//   takes a free channel, or else the channel of the voice that moved least
//   (then the quietest) that is neither struck in this step nor a drum; a
//   voice that is merely still sounding takes only a free one. Two voices in
//   unison are one note: when both channels would play it, the quieter (not
//   the melody) gives way to a third voice at another pitch.
// - Drums: a voice playing noise takes a channel only for the first
//   kDrumHitFrames frames of each hit (at least the step the hit falls in),
//   before any note, as a NOISE or ENGINE tone chosen by its pitch
//   (tone_choice.h). Its decaying tail is left to the notes.
// - Arpeggios: a step holds one sound per channel, so at a coarse
//   resolution an arpeggio played a frame a note is heard as its chord. When
//   a channel has nothing else to play and the other plays a voice that
//   comes back within the step to a note it left, the free channel plays
//   that voice's other note heard most (in another pitch class, at least
//   kChordShare of the voice's sound). A note change or a slide within a
//   step does not come back, and at 1:1 a step is one frame. So too a drum
//   whose voice sounds a note beside its hit in the step (a pitched click or
//   a tom's body, at least kChordShare of the voice's sound, noise
//   included): the free channel plays that note.
// - A channel with nothing to play is SILENT and names no voice.
//
// Tones: a note is read at the tune's own clock (PAL or NTSC), shifted by the
// transposition, and played on the nearest note tone in cents, or an octave
// lower or higher where only that octave has a tone that is the right note
// (NoteTones::forNote; the step's pitch is then the one in that octave); it
// holds that tone through vibrato and slides while no other tone is much
// closer, and it keeps its previous tone family where two tones are about
// equally close.
// Drums are not transposed: a noise has no key.
//
// Which voice a channel plays does not depend on the transposition, so the
// assignment is made once and the tones can be chosen for many keys:
//
//   const AudibleArrangement audible(hearVoices(trace), steps, sounds);
//   Song song = audible.song(-2.5);
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "conversion/arrangement.h"
#include "conversion/heard_voices.h"
#include "conversion/song.h"
#include "conversion/tempo.h"
#include "conversion/tia_sound_table.h"
#include "conversion/tone_choice.h"

namespace corvane {

inline constexpr int kDrumHitFrames = 3;
// Voices closer than this play one note.
inline constexpr double kUnisonCents = 30.0;
// The melody: a voice whose note changed at least this often within
// kMelodyWindowSeconds either side, at least this share of the loudest.
inline constexpr int kMelodyNoteChanges = 2;
inline constexpr double kMelodyWindowSeconds = 1.0;
inline constexpr float kMelodyLoudnessShare = 0.25f;
// A pitch held this many frames is a note, not a step of an arpeggio or a slide.
inline constexpr int kSettledNoteFrames = 3;
// An arpeggio's other note, or a drum's note beside its hit, is played when
// it sounds at least this share of its voice's step.
inline constexpr float kChordShare = 0.25f;

class AudibleArrangement final : public Arranger {
  public:
    AudibleArrangement(const HeardTrace& heard, const StepFrames& steps,
                       const TiaSoundTable& sounds);
    // At the 2600's tempo.
    AudibleArrangement(const HeardTrace& heard, ResolutionMask mask, const TiaSoundTable& sounds);

    Song song(double semitones) const override;

    // One voice as a step hears it.
    struct Candidate {
        bool wanted = false;  // heard, and for a drum within its hit
        bool drum = false;
        bool struck = false;  // a note (or hit) began within the step
        bool melody = false;
        int noteChanges = 0;  // within the melody window around the step
        float loudness = 0.0f;
        std::uint16_t freq = 0;  // the register of its note (or drum)
        // The voice's other note within the step, sounding at least
        // kChordShare as much as the voice does: an arpeggio's second note
        // (in another pitch class), or the note beside a drum hit; 0 for none.
        std::uint16_t otherFreq = 0;
    };
    using StepVoices = std::array<Candidate, kMostSidVoices>;

  private:
    struct Play {
        int voice = 0;        // 1-9; 0 for none
        bool struck = false;  // the note began in this step: no tone to hold yet
        int drumTone = 0;     // for a drum, its tone; 0 for a note
        std::uint16_t freq = 0;
        double hz = 0.0;     // at the tune's clock
        double cents = 0.0;  // the same as pitchCents
    };

    ResolutionMask mask_;
    NoteTones tones_;
    std::vector<std::array<Play, 2>> plays_;  // per step
};

// The whole arrangement in one call at the 2600's tempo. The trace must hold
// kChannelSteps * (mask + 1) frames; missing frames read as silence.
Song arrangeAudible(const SidTrace& trace, ResolutionMask mask, const TiaSoundTable& sounds,
                    double semitones = 0.0);

}  // namespace corvane
