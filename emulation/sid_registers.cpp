/*
 * Builds a register shadow either from 25 raw bytes, each passed through the decoder that single
 * writes use, or from two existing shadows, choosing between them by a bit set. The choice is made
 * per register, so the two bytes of a 16-bit value can come from different shadows.
 */
#include "emulation/sid_registers.h"

namespace corvane {

namespace {

template <typename T>
T pick(SidRegisterSet which, unsigned reg, T chosen, T rest) {
    return (which >> reg & 1) ? chosen : rest;
}

// A 16-bit pair: the low byte is register `reg`, the high byte `reg + 1`.
std::uint16_t pickPair(SidRegisterSet which, unsigned reg, std::uint16_t chosen,
                       std::uint16_t rest) {
    // With only the bit for `reg` set, $1234 chosen over $ABCD gives $AB34.
    return static_cast<std::uint16_t>((pick(which, reg, chosen, rest) & 0x00FF) |
                                      (pick(which, reg + 1, chosen, rest) & 0xFF00));
}

}  // namespace

SidRegisters mixSidRegisters(const SidRegisters& chosen, const SidRegisters& rest,
                             SidRegisterSet which) {
    SidRegisters sid;
    for (unsigned v = 0; v < kSidVoices; ++v) {
        const SidVoiceRegs& c = chosen.voices[v];
        const SidVoiceRegs& r = rest.voices[v];
        // Voices lie seven registers apart: the last starts at 14 and ends at 20, just below the
        // cutoff. The initialiser that follows is positional, so it depends on the field order of
        // SidVoiceRegs.
        const unsigned base = v * 7;
        sid.voices[v] = {pickPair(which, base, c.freq, r.freq),
                         pickPair(which, base + 2, c.pulse, r.pulse),
                         pick(which, base + 4, c.control, r.control),
                         pick(which, base + 5, c.attackDecay, r.attackDecay),
                         pick(which, base + 6, c.sustainRelease, r.sustainRelease)};
    }
    sid.cutoffLow = pick(which, 21, chosen.cutoffLow, rest.cutoffLow);
    sid.cutoffHigh = pick(which, 22, chosen.cutoffHigh, rest.cutoffHigh);
    sid.resonanceRouting = pick(which, 23, chosen.resonanceRouting, rest.resonanceRouting);
    sid.modeVolume = pick(which, 24, chosen.modeVolume, rest.modeVolume);
    return sid;
}

SidRegisters sidRegistersFrom(std::span<const std::uint8_t, kSidWriteRegisters> bytes) {
    SidRegisters sid;
    for (unsigned reg = 0; reg < kSidWriteRegisters; ++reg) pokeSidRegister(sid, reg, bytes[reg]);
    return sid;
}

}  // namespace corvane
