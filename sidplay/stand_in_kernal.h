// Corvane's stand-in for the C64's KERNAL ROM, used when the musician gives
// no image of a real one. It holds none of the KERNAL's code, only short
// routines of Corvane's own at the entries tunes jump to or call, each doing
// what a tune relies on there:
//
//   $EA31  the interrupt handler's end: tick the jiffy clock, scan the
//          keyboard, then $EA7E
//   $EA34  the same without the clock
//   $EA7E  acknowledge CIA 1's interrupt (read $DC0D), then $EA81
//   $EA81  pull Y, X and A as the entry at $FF48 pushed them, RTI
//   $EA87  the keyboard scan: no key is ever down, so it just returns, with
//          carry clear as the jump table's entries do
//   $FE43  the NMI entry: SEI, jump through $0318
//   $FEBC  the NMI handler's end: pull Y, X and A, RTI
//   $FF00  the jump table's replies (a jump straight there is not caught)
//   $FF48  the interrupt entry: push A, X and Y, then jump through $0314
//          (an interrupt) or, for a BRK, to the trap
//   $FF81-$FFF3  the jump table: each entry returns with carry clear (no
//          error); GETIN, CHRIN, READST and ACPTR hand back 0 (no key, no
//          byte, all is well), STOP says the STOP key is up, UDTIM, RDTIM and
//          SETTIM keep the jiffy clock at $A0-$A2, SCREEN says 40 x 25 and
//          IOBASE $DC00; the rest (CHROUT, OPEN, LOAD ...) do nothing
//   $FFFA  the vectors: NMI $FE43, reset $FCE2 (the library puts its own
//          driver there), IRQ and BRK $FF48
//
// Everything else reads as zero, a BRK. So a tune that goes anywhere else in
// the KERNAL (JSR $E544, clear the screen) or runs a BRK of its own lands in
// the trap: it writes the BRK's address + 2 to the SID's unused registers 29
// and 30, the mark kBrkTrapMark to register 31, and stops the 6510 with a
// JAM, which the library reports. A jump into the middle of one of the
// routines above runs what is there, as it would in any ROM.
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
