/*
 * Splits a tone index into register values or turns it into a pitch; index 0 is silent, with
 * volume 0 and 0 Hz.
 */
#include "output/tia_voice.h"

namespace corvane {

TiaVoice tiaVoice(int toneIndex) {
    const int index = toneIndex & 0xFF;
    return {tiaFamily(index).audc, static_cast<std::uint8_t>(index & 0x1F),
            index == 0 ? std::uint8_t{0} : kToneVolume};
}

double tiaToneFrequency(int toneIndex, double audioClockHz) {
    if ((toneIndex & 0xFF) == 0) return 0.0;
    return audioClockHz / (tiaFamily(toneIndex).divider * ((toneIndex & 0x1F) + 1));
}

}  // namespace corvane
