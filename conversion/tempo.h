// Which C64 frames each step of the song holds: the tempo a tune keeps on
// the 2600.
//
// The 2600 player moves to the next step every mask + 1 of its own frames
// (59.94 a second, NTSC). A C64 calls the tune's play routine at its own
// frame rate (50.125 a second on PAL, 59.826 on NTSC). Two tempos:
//
//   2600  step k (from 0) holds C64 frames k (mask + 1) ... (k + 1) (mask + 1)
//         - 1, one C64 frame per 2600 frame: the include format's classic
//         reading, so a PAL tune plays 1.2 times fast.
//   tune  step k ends where the tune has played (k + 1) (mask + 1) / 59.94
//         seconds, and holds the C64 frames that began since the step
//         before: a PAL tune keeps its tempo, its 5 frames spread over 6
//         steps at 1:1 (one frame held over two steps, evenly), an NTSC tune
//         holds one frame over two steps about every 525.
//
// Every stage that asks "which frame does step k mean" reads it here. The
// rotate arrangement judges a step at its last frame (`last`); the audible
// arrangement, the fit and the tracker stage hear a step as a whole, its
// frames `first` to `last`, a strike counted at the step that first holds
// its frame (a frame held over two steps was struck in the first).
//
//   const StepFrames steps = kTuneTempo.steps(mask, kPalClock);  // 1,791 steps
//   for (std::size_t f = steps.first(k); f <= steps.last(k); ++f) ...
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "conversion/sid_clock.h"
#include "conversion/song.h"

namespace corvane {

// The 2600's frame rate: the player steps at this rate times 1 / (mask + 1).
inline constexpr double kAtariFrameHz = 59.94;

class StepFrames {
  public:
    // `lastFrames` ascending (equal neighbours allowed), one per step.
    StepFrames(ResolutionMask mask, std::vector<std::size_t> lastFrames);

    ResolutionMask mask() const { return mask_; }
    std::size_t size() const { return last_.size(); }
    // The frame a step is judged at: the one sounding as the step ends.
    std::size_t last(std::size_t step) const { return last_[step]; }
    // The first frame the step holds: the one after the step before's last,
    // or, where no new frame began within the step, the last frame again.
    std::size_t first(std::size_t step) const {
        return step == 0 ? 0 : std::min(last_[step - 1] + 1, last_[step]);
    }
    // How many frames a trace must hold for every step.
    std::size_t frames() const { return last_.empty() ? 0 : last_.back() + 1; }

  private:
    ResolutionMask mask_;
    std::vector<std::size_t> last_;
};

struct Tempo {
    std::string_view name;         // as users type it
    std::string_view description;  // one line, for help texts and the dialog
    // The frames of `count` steps.
    StepFrames (*make)(ResolutionMask mask, const SidClock& clock, std::size_t count);
    // How many steps it takes to hold the first `frames` frames.
    std::size_t (*covering)(std::size_t frames, ResolutionMask mask, const SidClock& clock);

    // The include's 1,791 steps, or `count`.
    StepFrames steps(ResolutionMask mask, const SidClock& clock,
                     std::size_t count = kChannelSteps) const {
        return make(mask, clock, count);
    }
};

extern const Tempo kTempo2600;
extern const Tempo kTuneTempo;

// Every tempo, the default first.
inline constexpr std::array<const Tempo*, 2> kTempos = {&kTempo2600, &kTuneTempo};

// The row named `name`, or nullptr.
const Tempo* findTempo(std::string_view name);

}  // namespace corvane
