// The two clocks a tune runs by: the SID's oscillator clock, which turns a
// frequency register into a pitch, and the video frame, which paces the play
// routine and so the envelopes. Both follow the header's clock flags: a PAL
// C64 runs the SID at 985,248 Hz and draws 50.125 frames a second, an NTSC
// C64 at 1,022,727 Hz and 59.826 frames a second. A header that names no
// clock, or both, is taken as PAL, the clock most tunes were written for.
//
// A tune timed by the CIA rather than the frame is still called once per
// frame by the machine, so its frames are taken at the frame rate too.
#pragma once

#include <cstdint>

#include "emulation/psid_header.h"

namespace corvane {

struct SidClock {
    double oscillatorHz;  // the SID's phi2 clock
    double frameHz;       // play calls per second
};

inline constexpr SidClock kPalClock{985'248.0, 50.125};
inline constexpr SidClock kNtscClock{1'022'727.0, 59.826};

inline constexpr SidClock sidClockFor(VideoClock clock) {
    return clock == VideoClock::Ntsc ? kNtscClock : kPalClock;
}

// The oscillator adds the register to a 24-bit phase once per clock, so the
// waveform repeats register * clock / 2^24 times a second.
inline constexpr double sidPitchHz(std::uint16_t freqRegister, const SidClock& clock) {
    return freqRegister * clock.oscillatorHz / 16'777'216.0;
}

}  // namespace corvane
