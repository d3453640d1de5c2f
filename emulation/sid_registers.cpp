#include "emulation/sid_registers.h"

namespace corvane {

void pokeSidRegister(SidRegisters& sid, unsigned reg, std::uint8_t value) {
    if (reg < 21) {
        SidVoiceRegs& voice = sid.voices[reg / 7];
        switch (reg % 7) {
            case 0: voice.freq = static_cast<std::uint16_t>((voice.freq & 0xFF00) | value); break;
            case 1:
                voice.freq = static_cast<std::uint16_t>((voice.freq & 0x00FF) | value << 8);
                break;
            case 2: voice.pulse = static_cast<std::uint16_t>((voice.pulse & 0xFF00) | value); break;
            case 3:
                voice.pulse = static_cast<std::uint16_t>((voice.pulse & 0x00FF) | value << 8);
                break;
            case 4: voice.control = value; break;
            case 5: voice.attackDecay = value; break;
            case 6: voice.sustainRelease = value; break;
        }
        return;
    }
    switch (reg) {
        case 21: sid.cutoffLow = value; break;
        case 22: sid.cutoffHigh = value; break;
        case 23: sid.resonanceRouting = value; break;
        case 24: sid.modeVolume = value; break;
        default: break;  // 25-31: the read-only registers; nothing to shadow
    }
}

SidRegisters sidRegistersFrom(const std::array<std::uint8_t, kSidWriteRegisters>& bytes) {
    SidRegisters sid;
    for (unsigned reg = 0; reg < kSidWriteRegisters; ++reg) pokeSidRegister(sid, reg, bytes[reg]);
    return sid;
}

}  // namespace corvane
