// What a listener hears of the three SID voices, frame by frame: each voice's
// envelope (sid_envelope.h) driven by the trace's gate bits and events, and
// whether the voice is heard at all.
//
// A voice is silent while its waveform bits are all 0 (or it plays only a
// pulse of width 0, a flat line), while its test bit holds the oscillator,
// while its frequency is 0 (the phase stands still), while its envelope is
// below an audibility floor, while the master volume is 0, and, for voice 3,
// while the "voice 3 off" bit is set and the voice does not go through the
// filter (the bit only cuts the direct path; the chip still plays voice 3
// through the filter). The filter itself is not modelled: a filtered voice
// counts at its envelope's level.
//
// Every arrangement and the fit summary read the same hearing:
//
//   const HeardTrace heard = hearVoices(trace);
//   if (heard.frames[f][0].audible) ...   // voice 1 at frame f
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "conversion/sid_clock.h"
#include "emulation/sid_trace.h"

namespace corvane {

// Envelope levels below this (of 255, about 30 dB down) are taken as silence:
// the tail of a release that a mix no longer lets through.
inline constexpr double kAudibleEnvelopeLevel = 8.0;

struct HeardVoice {
    // The envelope level (0 to 1) times the master volume (0 to 1) times how
    // loud the waveform is (a square wave 1, a sawtooth or triangle 0.58); 0
    // while the voice is silent for any of the reasons above.
    float loudness = 0.0f;
    bool audible = false;
    bool noise = false;      // the noise waveform is on: a drum, not a note
    bool noteStart = false;  // the gate was switched on (or off and on) in this frame
    std::uint16_t freq = 0;  // the frequency register
};

struct HeardTrace {
    SidClock clock = kPalClock;
    // The voices of every SID the trace holds apart, the first SID's first:
    // 3, 6 or 9. Past them a frame's voices are silent.
    int voices = kSidVoices;
    std::vector<std::array<HeardVoice, kMostSidVoices>> frames;  // one per trace frame

    double pitchHz(const HeardVoice& voice) const { return sidPitchHz(voice.freq, clock); }
};

// The envelope runs over every frame of the trace, each frame lasting one
// frame period after the play call's writes; the voices are judged at the end
// of that period. A trace that holds several SIDs apart (`SidTrace::chips`)
// is heard from them, each SID's voices after the one before.
HeardTrace hearVoices(const SidTrace& trace);

}  // namespace corvane
