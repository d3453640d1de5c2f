// Arrangements: how the SID voices of a trace become the two TIA channels.
//
// `rotate` is the include file's classic rule: at the last frame of step s,
// channel 1 plays voice s mod 3 and channel 2 voice (s + 1) mod 3, each read
// from its frequency register alone (waveform, gate, envelope and volume are
// not consulted) and matched to the nearest TIA tone.
//
// `audible` (audible_arrangement.h) plays what a listener hears instead: the
// loudest voices by their envelopes, drums as noise, pitches at the tune's
// own clock. Both take a transposition in semitones (0 keeps the key).
#pragma once

#include "conversion/song.h"
#include "conversion/tia_sound_table.h"
#include "emulation/sid_trace.h"

namespace corvane {

// SID frequency register value to hundredths of a hertz: the oscillator adds
// the register to a 24-bit phase once per clock, and 6.097 is a 1.0227 MHz
// (NTSC) clock over 2^24, times 100. A PAL tune thus reads about 4 % sharp;
// the constant is kept, so a tune converts to the same tables everywhere.
inline constexpr double kFreqToCentiHz = 6.097;

enum class Arrangement { Rotate, Audible };

// The trace must hold steps * (mask + 1) frames; missing frames read as
// silence. Transposed, a step's pitch is trunc(register * 6.097 *
// 2^(semitones / 12)); at 0 semitones it is exactly the untransposed value.
// The include's song has kChannelSteps; a longer one (the tracker module's)
// has the same first steps.
Song arrangeRotate(const SidTrace& trace, ResolutionMask mask, const TiaSoundTable& sounds,
                   double semitones = 0.0, int steps = kChannelSteps);

}  // namespace corvane
