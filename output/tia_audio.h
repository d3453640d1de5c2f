// One sound channel of the TIA, pulse by pulse of its audio clock.
//
// The audio clock is the NTSC colour clock divided by 114, two pulses a
// scanline. A frequency divider passes every (AUDF + 1)th pulse on to the
// waveform generator that AUDC selects; the output is a single bit, heard at
// the AUDV volume. The generators are what the chip has: a 4-bit, a 5-bit
// and a 9-bit polynomial counter (shift registers with feedback, periods 15,
// 31 and 511), pure dividers that toggle the output, a divide-by-31 pattern,
// and the divide-by-3 of distortions 12-15. Distortions 2, 3, 6, 7, 10, 14
// and 15 gate their last stage with the 5-bit counter or the divide-by-31,
// which is how their long periods (465, 93, 31) arise.
//
// Left out: the exact bit phase the counters power up in, and the shared
// analogue mixing of both channels on a real console (each channel is kept
// apart here).
#pragma once

#include <cstdint>

#include "output/tia_voice.h"

namespace corvane {

inline constexpr double kNtscColourClockHz = 3579545.0;
inline constexpr double kTiaAudioClockHz = kNtscColourClockHz / 114.0;  // 31,399.5 Hz

class TiaAudioChannel {
  public:
    // Like writes to AUDCx, AUDFx and AUDVx: the counters keep running.
    void setRegisters(const TiaVoice& voice);
    const TiaVoice& registers() const { return registers_; }

    // Runs one pulse of the audio clock; returns the output level, 0 to AUDV.
    // In line: the preview runs it twice for every three samples it makes.
    int tick() {
        if (++divider_ > registers_.audf) {
            divider_ = 0;
            if (!divideBy3_ || ++prescale_ == 3) {
                prescale_ = 0;
                clockWaveform();
            }
        }
        return alwaysHigh_ || output_ ? registers_.audv : 0;
    }

  private:
    void clockWaveform();

    TiaVoice registers_;
    // What AUDC's distortion makes of the pulses, looked up when it is set.
    bool divideBy3_ = false;
    bool alwaysHigh_ = true;  // no waveform: the volume alone is heard
    int divider_ = 0;         // pulses since the divider last passed one on
    int prescale_ = 0;        // divider pulses counted by distortions 12-15
    int div31_ = 0;           // position in the divide-by-31 pattern
    std::uint8_t poly4_ = 0x0F;
    std::uint8_t poly5_ = 0x1F;
    std::uint16_t poly9_ = 0x1FF;
    bool output_ = false;
};

}  // namespace corvane
