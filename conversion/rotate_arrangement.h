// The `rotate` arrangement, the include file's classic rule: at the frame
// step s is judged at (tempo.h), channel 1 plays voice s mod 3 and channel 2
// voice (s + 1) mod 3, each read from its frequency register alone
// (waveform, gate, envelope and volume are not consulted) and matched to the
// nearest TIA tone. It takes a transposition in semitones (0 keeps the key).
#pragma once

#include "conversion/arrangement.h"

namespace corvane {

// SID frequency register value to hundredths of a hertz. 6.097 is the
// classic constant the include format has always used, kept so that a tune
// converts to the same tables everywhere. It is not derived from a clock:
// NTSC's 1.0227 MHz over 2^24, times 100, is 6.0958, and PAL's 0.9852 MHz
// gives 5.8726, so a PAL tune reads about 4 % sharp.
inline constexpr double kFreqToCentiHz = 6.097;

// Transposed, a step's pitch is trunc(register * 6.097 * 2^(semitones /
// 12)); at 0 semitones it is exactly the untransposed value.
Song arrangeRotate(const SidTrace& trace, const StepFrames& steps, const TiaSoundTable& sounds,
                   double semitones = 0.0);

// The same at the 2600's tempo: the trace must hold kChannelSteps * (mask +
// 1) frames; missing frames read as silence.
Song arrangeRotate(const SidTrace& trace, ResolutionMask mask, const TiaSoundTable& sounds,
                   double semitones = 0.0);

}  // namespace corvane
