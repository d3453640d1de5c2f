// Register traces made up frame by frame, for the stages after the machine:
//
//   SidTrace trace = madeUpTrace(100, [](int frame, SidFrame& f) {
//       f.sid.voices[0] = heldNote(0x1D45, kControlPulse);
//       if (frame >= 50) f.sid.voices[0].control &= ~kControlGate;
//   });
//
// Each frame starts as a copy of the one before (the first with the master
// volume at 15), the callback sets what the play routine would have written,
// and the gate events follow from the gate bit's changes; a callback may add
// events of its own (a retrigger within the frame).
#pragma once

#include <cstdint>

#include "conversion/song.h"
#include "emulation/sid_trace.h"

namespace corvane::testing {

// A voice with its gate on, at full sustain unless told otherwise; the pulse
// width is 50 % so a pulse wave sounds.
inline SidVoiceRegs heldNote(std::uint16_t freq, std::uint8_t waveform,
                             std::uint8_t attackDecay = 0x00, std::uint8_t sustainRelease = 0xF0) {
    return {freq, 0x0800, static_cast<std::uint8_t>(waveform | kControlGate), attackDecay,
            sustainRelease};
}

template <typename Write>
SidTrace madeUpTrace(int frames, Write write, VideoClock clock = VideoClock::Pal) {
    SidTrace trace;
    trace.header.clock = clock;
    SidFrame frame;
    frame.sid.modeVolume = 0x0F;
    for (int f = 0; f < frames; ++f) {
        SidFrame next = frame;
        next.gateEvents = {};
        write(f, next);
        for (std::size_t v = 0; v < kSidVoices; ++v) {
            next.gateEvents[v] |= gateEdge(frame.sid.voices[v].control, next.sid.voices[v].control);
        }
        trace.frames.push_back(next);
        frame = next;
    }
    return trace;
}

// A trace as long as a song at 1:1 reads.
template <typename Write>
SidTrace madeUpSong(Write write, VideoClock clock = VideoClock::Pal) {
    return madeUpTrace(kChannelSteps, write, clock);
}

// The frequency register that plays `hz` on a PAL C64.
inline std::uint16_t palRegister(double hz) {
    return static_cast<std::uint16_t>(hz * 16'777'216.0 / 985'248.0 + 0.5);
}

}  // namespace corvane::testing
