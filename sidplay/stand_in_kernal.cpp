#include "sidplay/stand_in_kernal.h"

#include <initializer_list>

namespace corvane {
namespace {

struct Patch {
    std::uint16_t at;
    std::initializer_list<std::uint8_t> bytes;
};

// clang-format off
const Patch kPatches[] = {
    {0xFE43, {0x78,                // NMI: SEI
              0x6C, 0x18, 0x03}},  //   JMP ($0318)
    {0xFF48, {0x48,                // IRQ: PHA
              0x8A,                //   TXA
              0x48,                //   PHA
              0x98,                //   TYA
              0x48,                //   PHA
              0xBA,                //   TSX
              0xBD, 0x04, 0x01,    //   LDA $0104,X   the pushed status
              0x29, 0x10,          //   AND #$10      B: a BRK, not an interrupt
              0xD0, 0x03,          //   BNE trap
              0x6C, 0x14, 0x03,    //   JMP ($0314)
              0xBD, 0x05, 0x01,    // trap: LDA $0105,X   the BRK's address + 2
              0x8D, 0x1D, 0xD4,    //   STA $D41D
              0xBD, 0x06, 0x01,    //   LDA $0106,X
              0x8D, 0x1E, 0xD4,    //   STA $D41E
              0xA9, kBrkTrapMark,  //   LDA #mark
              0x8D, 0x1F, 0xD4,    //   STA $D41F
              0x02}},              //   JAM
    {0xFFFA, {0x43, 0xFE,          // NMI vector
              0xE2, 0xFC,          // reset vector
              0x48, 0xFF}},        // IRQ and BRK vector
};
// clang-format on

std::array<std::uint8_t, 8192> build() {
    std::array<std::uint8_t, 8192> rom{};
    for (const Patch& patch : kPatches) {
        std::size_t at = patch.at - 0xE000u;
        for (const std::uint8_t byte : patch.bytes) rom[at++] = byte;
    }
    return rom;
}

}  // namespace

const std::array<std::uint8_t, 8192>& standInKernal() {
    static const std::array<std::uint8_t, 8192> rom = build();
    return rom;
}

}  // namespace corvane
