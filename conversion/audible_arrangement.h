// The `audible` arrangement: the two TIA channels play what a listener hears
// of the three SID voices, by their envelopes (heard_voices.h).
//
// Each step is decided at its last frame, as `rotate` decides it, while the
// envelopes run over every frame:
//
// - Notes: of the voices heard at that frame, the loudest take the channels.
//   A voice keeps its channel for as long as it stays audible, so a held note
//   never hops to the other channel. A note struck during the step takes a
//   free channel, or else the channel of the quietest voice; a voice that is
//   merely still sounding takes only a free one. Two voices in unison are
//   one note: when both channels would play it, the quieter gives way to a
//   third voice at another pitch.
// - Drums: a voice playing noise takes a channel only for the first
//   kDrumHitFrames frames of each hit (at least the step the hit falls in),
//   before any note, as a NOISE or ENGINE tone chosen by its pitch
//   (tone_choice.h). Its decaying tail is left to the notes.
// - A channel with nothing to play is SILENT and names no voice.
//
// Tones: a note is read at the tune's own clock (PAL or NTSC), shifted by the
// transposition, and played on the nearest note tone in cents; it holds that
// tone through vibrato and slides while no other tone is much closer, and it
// keeps its previous tone family where two tones are about equally close.
// Drums are not transposed: a noise has no key.
//
// Which voice a channel plays does not depend on the transposition, so the
// assignment is made once and the tones can be chosen for many keys:
//
//   const AudibleArrangement audible(hearVoices(trace), mask, sounds);
//   Song song = audible.song(-2.5);
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "conversion/heard_voices.h"
#include "conversion/song.h"
#include "conversion/tia_sound_table.h"
#include "conversion/tone_choice.h"

namespace corvane {

inline constexpr int kDrumHitFrames = 3;
// Voices closer than this play one note.
inline constexpr double kUnisonCents = 30.0;

class AudibleArrangement {
  public:
    // `steps` per channel: the include's kChannelSteps, or more for a longer
    // song whose first steps are the same.
    AudibleArrangement(const HeardTrace& heard, ResolutionMask mask, const TiaSoundTable& sounds,
                       int steps = kChannelSteps);

    // The song shifted by `semitones` (0: the tune's own key).
    Song song(double semitones) const;

  private:
    struct Play {
        int voice = 0;        // 1-3; 0 for none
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

// The whole arrangement in one call. The trace must hold kChannelSteps *
// (mask + 1) frames; missing frames read as silence.
Song arrangeAudible(const SidTrace& trace, ResolutionMask mask, const TiaSoundTable& sounds,
                    double semitones = 0.0);

}  // namespace corvane
