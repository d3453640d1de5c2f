// Hand-assembled 6502 code and data for tests: `place` pokes bytes into RAM
// the way the loader does (straight in, wrapping from $FFFF to $0000), and
// `firstDifference` names the first address where two memory images differ.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "emulation/c64_machine.h"

namespace corvane::testing {

struct Poke {
    std::uint16_t address;
    std::uint8_t value;
};

inline void place(C64Machine& m, std::uint16_t at, const std::vector<std::uint8_t>& bytes) {
    for (const std::uint8_t byte : bytes) m.ram[at++] = byte;
}

inline void poke(C64Machine& m, const std::vector<Poke>& pokes) {
    for (const Poke& p : pokes) m.ram[p.address] = p.value;
}

using Ram = std::array<std::uint8_t, kRamSize>;

inline std::optional<std::uint16_t> firstDifference(const Ram& a, const Ram& b) {
    for (std::size_t i = 0; i < kRamSize; ++i) {
        if (a[i] != b[i]) return static_cast<std::uint16_t>(i);
    }
    return std::nullopt;
}

}  // namespace corvane::testing
