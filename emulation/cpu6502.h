// The 6502 interpreter and the routine call driver.
//
// The opcode matrix is data: two constant 256-entry tables give each opcode's
// operation and addressing mode. From them the compiler builds one handler
// per opcode, with its mode and operation fixed, and each handler passes
// control straight to the next instruction's handler. The 151 documented NMOS
// opcodes are in the tables; the other 105 are `Operation::Illegal` and run
// as one-byte no-ops.
//
// Deliberate differences from the real chip, each marked where it happens:
// ADC/SBC are binary only, BRK jumps to $0000 without pushing, RTI is RTS,
// PHP pushes P unchanged, a read-modify-write stores once, JMP ($xxFF) reads
// the next page, the stack saturates at its ends (see C64Machine::push), and
// the I flag does nothing because nothing interrupts.
//
// `callRoutine` runs a routine as a subroutine and stops when the routine
// returns (PC drops to $0000 or $0001) or when its instruction budget is spent;
// a routine in a loop it cannot leave spends it without being run to its end.
#pragma once

#include <array>
#include <cstdint>

#include "emulation/c64_machine.h"

namespace corvane {

// clang-format off
enum class Operation : std::uint8_t {
    ADC, AND, ASL, BCC, BCS, BEQ, BIT, BMI, BNE, BPL, BRK, BVC, BVS, CLC,
    CLD, CLI, CLV, CMP, CPX, CPY, DEC, DEX, DEY, EOR, INC, INX, INY, JMP,
    JSR, LDA, LDX, LDY, LSR, NOP, ORA, PHA, PHP, PLA, PLP, ROL, ROR, RTI,
    RTS, SBC, SEC, SED, SEI, STA, STX, STY, TAX, TAY, TSX, TXA, TXS, TYA,
    Illegal,
};
// clang-format on

enum class AddressingMode : std::uint8_t {
    Implied,
    Accumulator,
    Immediate,
    ZeroPage,
    ZeroPageX,
    ZeroPageY,
    Absolute,
    AbsoluteX,
    AbsoluteY,
    Indirect,
    IndexedIndirect,  // (zp,X)
    IndirectIndexed,  // (zp),Y
    Relative,
};

struct OpcodeEntry {
    Operation operation = Operation::Illegal;
    AddressingMode mode = AddressingMode::Implied;
};

extern const std::array<Operation, 256> kOperationTable;
extern const std::array<AddressingMode, 256> kAddressingModeTable;

inline OpcodeEntry opcodeEntry(std::uint8_t opcode) {
    return {kOperationTable[opcode], kAddressingModeTable[opcode]};
}

// No play routine comes near this: a PAL frame is about 20,000 cycles. A call
// that spends it has entered a loop of its own and is stopped.
inline constexpr std::uint64_t kCallInstructionBudget = 20'000'000;

// Runs one instruction at cpu.PC.
void executeInstruction(C64Machine& m);

// How a call ended: whether the routine returned, and how many instructions
// the interpreter ran. A routine caught in a loop that nothing in this
// machine can end (waiting for a raster line or a timer, which never change
// here) is stopped once the loop is seen to repeat: it ends as if it had run
// its whole budget, with fewer instructions run.
struct CallOutcome {
    bool returned = false;
    std::uint64_t interpreted = 0;
};

// Runs the routine at `address` with the given registers until it returns or
// its budget is spent. RAM, the SID shadow and the counts of what the machine
// does not model are then what they are after the routine's first `budget`
// instructions.
[[nodiscard]] CallOutcome runRoutine(C64Machine& m, std::uint16_t address, std::uint8_t a = 0,
                                     std::uint8_t x = 0, std::uint8_t y = 0,
                                     std::uint64_t budget = kCallInstructionBudget);

// The same, saying only whether the routine returned: false when the budget
// ran out first.
[[nodiscard]] bool callRoutine(C64Machine& m, std::uint16_t address, std::uint8_t a = 0,
                               std::uint8_t x = 0, std::uint8_t y = 0,
                               std::uint64_t budget = kCallInstructionBudget);

}  // namespace corvane
