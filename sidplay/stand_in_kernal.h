// Corvane's stand-in for the C64's KERNAL ROM, used when the musician gives
// no image of a real one. Like the stand-in libsidplayfp brings, it holds no
// KERNAL code, only what interrupts need:
//
//   $FF48  the interrupt entry of the real ROM: push A, X and Y, then jump
//          through $0314 (an interrupt) or, for a BRK, to the trap
//   $FE43  the NMI entry of the real ROM: SEI, jump through $0318
//   $FFFA  the vectors: NMI $FE43, reset $FCE2 (the library puts its own
//          driver there), IRQ and BRK $FF48
//
// Everything else reads as zero, a BRK. So a tune that jumps into the
// KERNAL (JMP $EA31 at the end of its interrupt routine, JSR $FFD2) or runs
// a BRK of its own lands in the trap instead of re-entering its interrupt
// routine over and over as it would with the library's stand-in: the trap
// writes the BRK's address + 2 to the SID's unused registers 29 and 30, the
// mark kBrkTrapMark to register 31, and stops the 6510 with a JAM, which the
// library reports.
#pragma once

#include <array>
#include <cstdint>

namespace corvane {

inline constexpr std::uint8_t kBrkTrapMark = 0xC4;
inline constexpr unsigned kBrkTrapAddressLow = 29;  // SID register numbers
inline constexpr unsigned kBrkTrapAddressHigh = 30;
inline constexpr unsigned kBrkTrapMarkRegister = 31;

// The 8 KiB image for $E000-$FFFF.
const std::array<std::uint8_t, 8192>& standInKernal();

}  // namespace corvane
