// The SID's 25 write-only registers as a tune last wrote them.
//
// Per voice: frequency (two bytes), pulse width (two bytes, all 8 bits of the
// high byte kept), control (waveform, test, ring, sync, gate), attack/decay
// and sustain/release; then the filter cutoff, resonance/routing and
// mode/volume. Registers 25-31 are the SID's read-only ones and hold nothing
// a tune writes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace corvane {

inline constexpr unsigned kSidWriteRegisters = 25;
inline constexpr int kSidVoices = 3;
// A tune plays on up to three SIDs: voices 1-3 on the first, 4-6 on the
// second, 7-9 on the third.
inline constexpr int kMostSidChips = 3;
inline constexpr int kMostSidVoices = kSidVoices * kMostSidChips;

// Control register bits of a voice.
inline constexpr std::uint8_t kControlGate = 0x01;
inline constexpr std::uint8_t kControlSync = 0x02;
inline constexpr std::uint8_t kControlRing = 0x04;
inline constexpr std::uint8_t kControlTest = 0x08;
inline constexpr std::uint8_t kControlTriangle = 0x10;
inline constexpr std::uint8_t kControlSawtooth = 0x20;
inline constexpr std::uint8_t kControlPulse = 0x40;
inline constexpr std::uint8_t kControlNoise = 0x80;

// Gate events of one voice within one frame.
inline constexpr std::uint8_t kGateSwitchedOn = 0x01;   // gate went from 0 to 1
inline constexpr std::uint8_t kGateSwitchedOff = 0x02;  // gate went from 1 to 0

// The edge, if any, between two values of a voice's control register.
constexpr std::uint8_t gateEdge(std::uint8_t before, std::uint8_t after) {
    const bool was = before & kControlGate;
    const bool is = after & kControlGate;
    return was == is ? 0 : is ? kGateSwitchedOn : kGateSwitchedOff;
}

// Mode/volume register: the low nibble is the master volume, bit 7 turns
// voice 3 off (it still runs, for a tune that reads its oscillator).
inline constexpr std::uint8_t kVolumeMask = 0x0F;
inline constexpr std::uint8_t kVoice3Off = 0x80;

struct SidVoiceRegs {
    std::uint16_t freq = 0;   // registers 0 (low) and 1 (high)
    std::uint16_t pulse = 0;  // registers 2 (low) and 3 (high, all 8 bits kept)
    std::uint8_t control = 0;
    std::uint8_t attackDecay = 0;
    std::uint8_t sustainRelease = 0;

    bool operator==(const SidVoiceRegs&) const = default;
};

struct SidRegisters {
    std::array<SidVoiceRegs, kSidVoices> voices{};  // registers 0-6, 7-13, 14-20
    std::uint8_t cutoffLow = 0;                     // 21
    std::uint8_t cutoffHigh = 0;                    // 22
    std::uint8_t resonanceRouting = 0;              // 23
    std::uint8_t modeVolume = 0;                    // 24

    bool operator==(const SidRegisters&) const = default;
};

// Decodes one register write (reg 0-31) into the shadow: 0-6 voice 1, 7-13
// voice 2, 14-20 voice 3, 21-24 filter and volume, 25-31 nothing.
inline void pokeSidRegister(SidRegisters& sid, unsigned reg, std::uint8_t value) {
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

// The same write as a frame takes it: a control register's gate edge, if it
// makes one, joins its voice's events before the write is decoded.
inline void pokeSidRegister(SidRegisters& sid, std::array<std::uint8_t, kSidVoices>& gateEvents,
                            unsigned reg, std::uint8_t value) {
    if (reg < 21 && reg % 7 == 4) {
        gateEvents[reg / 7] |= gateEdge(sid.voices[reg / 7].control, value);
    }
    pokeSidRegister(sid, reg, value);
}

// The shadow built from the 25 register bytes, as a full C64 reports them or
// as they lie in memory.
SidRegisters sidRegistersFrom(std::span<const std::uint8_t, kSidWriteRegisters> bytes);

// One bit per write-only register, bit n for register n.
using SidRegisterSet = std::uint32_t;
inline constexpr SidRegisterSet kEverySidRegister = (1u << kSidWriteRegisters) - 1;

// The registers in `which` as `chosen` holds them, the others as `rest` does
// (a frequency or pulse width may take one byte from each).
SidRegisters mixSidRegisters(const SidRegisters& chosen, const SidRegisters& rest,
                             SidRegisterSet which);

}  // namespace corvane
