// Arrangements: how the SID voices of a trace become the two TIA channels.
// Each is a row of one table that the front ends read: its name as users
// type it, a line for help texts and the dialog, and how to make it.
//
//   rotate   the include file's classic rule (rotate_arrangement.h)
//   audible  what a listener hears (audible_arrangement.h)
//
// All have one shape: given a trace (as registers, as heard, and the frames
// each step holds), an arrangement prepares once and then makes the song in
// any key, so the transposition search can try many keys cheaply:
//
//   const std::unique_ptr<Arranger> arranger = kAudible.prepare({trace, heard, steps, sounds});
//   Song song = arranger->song(-2.5);
//
// A third arrangement is its own file defining its row, plus its entry in
// kArrangements.
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "conversion/heard_voices.h"
#include "conversion/song.h"
#include "conversion/tempo.h"
#include "conversion/tia_sound_table.h"
#include "emulation/sid_trace.h"

namespace corvane {

// What an arrangement reads. The trace must hold `steps.frames()` frames;
// missing frames read as silence.
struct ArrangementInput {
    const SidTrace& trace;
    const HeardTrace& heard;
    const StepFrames& steps;
    const TiaSoundTable& sounds;
};

// An arrangement prepared for one trace.
class Arranger {
  public:
    virtual ~Arranger() = default;
    // The song shifted by `semitones` (0: the tune's own key).
    virtual Song song(double semitones) const = 0;
};

struct Arrangement {
    std::string_view name;         // as users type it
    std::string_view description;  // one line, for help texts and the dialog
    // Why a song of this arrangement can come out silent throughout, for the
    // warning that says so.
    std::string_view silentBecause;
    std::unique_ptr<Arranger> (*prepare)(const ArrangementInput& input);
    // It plays the voices of every SID a trace holds apart; otherwise only
    // the first SID's (`frames`).
    bool followsEverySid = false;
};

extern const Arrangement kRotate;   // rotate_arrangement.cpp
extern const Arrangement kAudible;  // audible_arrangement.cpp

// Every arrangement, the default first.
inline constexpr std::array<const Arrangement*, 2> kArrangements = {&kRotate, &kAudible};

// The row named `name`, or nullptr.
const Arrangement* findArrangement(std::string_view name);

}  // namespace corvane
