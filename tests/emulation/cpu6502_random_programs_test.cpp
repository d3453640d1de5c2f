// The interpreter against a reference stepper. Random 6502 programs, run by
// both from the same machine, must leave the same registers, memory, SID
// shadow and deviation counts. The reference is the plainest reading of the
// opcode tables: each instruction forms its address, then one switch over
// its operation runs it, one instruction at a time.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "emulation/cpu6502.h"
#include "support/c64_program.h"
#include "support/same_machine.h"

namespace corvane {
namespace {

using Mode = AddressingMode;
using Op = Operation;
using testing::expectSameMachine;

// One instruction on one machine, on the machine's own memory, stack and
// flag paths: the operand steps read like the CPU's own (fetch bytes at PC,
// form an address, read or store), then one switch runs the operation.
class ReferenceStepper {
  public:
    explicit ReferenceStepper(C64Machine& m) : m_(m), cpu_(m.cpu) {}

    void step();

  private:
    std::uint8_t fetch() { return m_.ram[cpu_.PC++]; }

    std::uint16_t fetchWord() {
        const std::uint8_t lo = fetch();
        const std::uint8_t hi = fetch();
        return static_cast<std::uint16_t>(lo | hi << 8);
    }

    std::uint16_t word(std::uint16_t lo, std::uint16_t hi) const {
        return static_cast<std::uint16_t>(m_.ram[lo] | m_.ram[hi] << 8);
    }

    // The effective address of a memory operand; moves PC past the operand.
    std::uint16_t address(Mode mode) {
        switch (mode) {
            case Mode::ZeroPage: return fetch();
            case Mode::ZeroPageX: return static_cast<std::uint8_t>(fetch() + cpu_.X);
            case Mode::ZeroPageY: return static_cast<std::uint8_t>(fetch() + cpu_.Y);
            case Mode::Absolute: return fetchWord();
            case Mode::AbsoluteX: return static_cast<std::uint16_t>(fetchWord() + cpu_.X);
            case Mode::AbsoluteY: return static_cast<std::uint16_t>(fetchWord() + cpu_.Y);
            case Mode::IndexedIndirect: {
                const std::uint8_t p = static_cast<std::uint8_t>(fetch() + cpu_.X);
                return word(p, static_cast<std::uint8_t>(p + 1));
            }
            case Mode::IndirectIndexed: {
                const std::uint8_t z = fetch();
                return static_cast<std::uint16_t>(word(z, static_cast<std::uint8_t>(z + 1)) +
                                                  cpu_.Y);
            }
            default: return 0;  // implied, accumulator, immediate, indirect, relative
        }
    }

    // A data read. Only the VIC and CIA pages are looked at more closely, so
    // counting what the machine lacks costs the common path one test.
    std::uint8_t readMemory(std::uint16_t at, Mode mode) {
        if ((at & 0xF000) == 0xD000) m_.noteChipRead(at, instructionAt(mode));
        return m_.ram[at];
    }

    // The address of the running instruction, once its operand is fetched:
    // the deviation counters work it out only when they count something, so
    // the interpreter keeps no per-instruction bookkeeping for them.
    // Where the instruction being run began, which the counters name.
    std::uint16_t instructionAt(Mode) const { return start_; }

    std::uint8_t readOperand(Mode mode) {
        switch (mode) {
            case Mode::Implied: return 0;
            case Mode::Accumulator: return cpu_.A;
            case Mode::Immediate:
            case Mode::Relative: return fetch();
            default: return readMemory(address(mode), mode);
        }
    }

    void storeOperand(Mode mode, std::uint8_t value) { m_.writeByte(address(mode), value); }

    // A read-modify-write: the operand is read, changed and stored back once,
    // with the new value only (the real chip stores the old value first). The
    // address is formed once; it is the one the operand bytes behind PC give.
    template <typename Change>
    void modify(Mode mode, Change change) {
        if (mode == Mode::Accumulator) {
            cpu_.A = change(cpu_.A);
            setZN(cpu_.A);
            return;
        }
        const std::uint16_t at = address(mode);
        const std::uint8_t result = change(readMemory(at, mode));
        setZN(result);
        m_.writeByte(at, result);
    }

    void setZN(std::uint8_t value) {
        cpu_.P = static_cast<std::uint8_t>((cpu_.P & ~(kFlagZ | kFlagN)) | (value & kFlagN) |
                                           (value == 0 ? kFlagZ : 0));
    }

    bool flag(std::uint8_t mask) const { return (cpu_.P & mask) != 0; }

    // Binary only: with D set the real chip would add in BCD. Decimal mode is
    // not modelled, so it is only counted.
    void addWithCarry(std::uint8_t operand, Mode mode) {
        if (flag(kFlagD)) m_.deviations.decimalArithmetic.note(instructionAt(mode));
        const unsigned sum = cpu_.A + operand + (flag(kFlagC) ? 1u : 0u);
        const auto result = static_cast<std::uint8_t>(sum);
        m_.setFlag(kFlagC, sum > 0xFF);
        m_.setFlag(kFlagV, (~(cpu_.A ^ operand) & (cpu_.A ^ result) & 0x80) != 0);
        cpu_.A = result;
        setZN(result);
    }

    void compare(std::uint8_t reg, std::uint8_t operand) {
        m_.setFlag(kFlagC, reg >= operand);
        setZN(static_cast<std::uint8_t>(reg - operand));
    }

    void branch(bool taken) {
        const auto offset = static_cast<std::int8_t>(fetch());
        if (taken) cpu_.PC = static_cast<std::uint16_t>(cpu_.PC + offset);
    }

    void illegal(std::uint8_t opcode) {
        ModelDeviations& d = m_.deviations;
        if (d.undocumentedOpcodes.count == 0) d.firstUndocumentedOpcode = opcode;
        d.undocumentedOpcodes.note(instructionAt(Mode::Implied));
        d.undocumentedSeen.set(opcode);
    }

    C64Machine& m_;
    Cpu6502State& cpu_;
    std::uint16_t start_ = 0;
};

void ReferenceStepper::step() {
    start_ = cpu_.PC;
    const std::uint8_t opcode = fetch();
    const Mode mode = kAddressingModeTable[opcode];
    std::uint8_t& a = cpu_.A;

    switch (kOperationTable[opcode]) {
        case Op::LDA:
            a = readOperand(mode);
            setZN(a);
            break;
        case Op::LDX:
            cpu_.X = readOperand(mode);
            setZN(cpu_.X);
            break;
        case Op::LDY:
            cpu_.Y = readOperand(mode);
            setZN(cpu_.Y);
            break;
        case Op::STA: storeOperand(mode, a); break;
        case Op::STX: storeOperand(mode, cpu_.X); break;
        case Op::STY: storeOperand(mode, cpu_.Y); break;
        case Op::TAX:
            cpu_.X = a;
            setZN(a);
            break;
        case Op::TAY:
            cpu_.Y = a;
            setZN(a);
            break;
        case Op::TXA:
            a = cpu_.X;
            setZN(a);
            break;
        case Op::TYA:
            a = cpu_.Y;
            setZN(a);
            break;
        case Op::TSX:
            cpu_.X = cpu_.S;
            setZN(cpu_.X);
            break;
        case Op::TXS: cpu_.S = cpu_.X; break;
        case Op::AND:
            a &= readOperand(mode);
            setZN(a);
            break;
        case Op::ORA:
            a |= readOperand(mode);
            setZN(a);
            break;
        case Op::EOR:
            a ^= readOperand(mode);
            setZN(a);
            break;
        case Op::ADC: addWithCarry(readOperand(mode), mode); break;
        case Op::SBC:
            addWithCarry(static_cast<std::uint8_t>(readOperand(mode) ^ 0xFF), mode);
            break;
        case Op::CMP: compare(a, readOperand(mode)); break;
        case Op::CPX: compare(cpu_.X, readOperand(mode)); break;
        case Op::CPY: compare(cpu_.Y, readOperand(mode)); break;
        case Op::BIT: {
            const std::uint8_t m = readOperand(mode);
            m_.setFlag(kFlagZ, (a & m) == 0);
            m_.setFlag(kFlagN, (m & 0x80) != 0);
            m_.setFlag(kFlagV, (m & 0x40) != 0);
            break;
        }
        case Op::INC: modify(mode, [](std::uint8_t v) { return std::uint8_t(v + 1); }); break;
        case Op::DEC: modify(mode, [](std::uint8_t v) { return std::uint8_t(v - 1); }); break;
        case Op::INX:
            ++cpu_.X;
            setZN(cpu_.X);
            break;
        case Op::INY:
            ++cpu_.Y;
            setZN(cpu_.Y);
            break;
        case Op::DEX:
            --cpu_.X;
            setZN(cpu_.X);
            break;
        case Op::DEY:
            --cpu_.Y;
            setZN(cpu_.Y);
            break;
        case Op::ASL:
            modify(mode, [this](std::uint8_t v) {
                m_.setFlag(kFlagC, (v & 0x80) != 0);
                return std::uint8_t(v << 1);
            });
            break;
        case Op::LSR:
            modify(mode, [this](std::uint8_t v) {
                m_.setFlag(kFlagC, (v & 0x01) != 0);
                return std::uint8_t(v >> 1);
            });
            break;
        case Op::ROL:
            modify(mode, [this](std::uint8_t v) {
                const bool carry = flag(kFlagC);
                m_.setFlag(kFlagC, (v & 0x80) != 0);
                return std::uint8_t(v << 1 | (carry ? 0x01 : 0));
            });
            break;
        case Op::ROR:
            modify(mode, [this](std::uint8_t v) {
                const bool carry = flag(kFlagC);
                m_.setFlag(kFlagC, (v & 0x01) != 0);
                return std::uint8_t(v >> 1 | (carry ? 0x80 : 0));
            });
            break;
        case Op::BCC: branch(!flag(kFlagC)); break;
        case Op::BCS: branch(flag(kFlagC)); break;
        case Op::BNE: branch(!flag(kFlagZ)); break;
        case Op::BEQ: branch(flag(kFlagZ)); break;
        case Op::BPL: branch(!flag(kFlagN)); break;
        case Op::BMI: branch(flag(kFlagN)); break;
        case Op::BVC: branch(!flag(kFlagV)); break;
        case Op::BVS: branch(flag(kFlagV)); break;
        case Op::JMP:
            if (mode == Mode::Indirect) {
                // No page bug: a pointer at $xxFF takes its high byte from
                // the next page, not from $xx00 as the NMOS chip does.
                const std::uint16_t p = fetchWord();
                cpu_.PC = word(p, static_cast<std::uint16_t>(p + 1));
            } else {
                cpu_.PC = fetchWord();
            }
            break;
        case Op::JSR: {
            // The return address (last byte of the JSR) is pushed before the
            // operand is read, as on the chip.
            const auto ret = static_cast<std::uint16_t>(cpu_.PC + 1);
            m_.push(static_cast<std::uint8_t>(ret >> 8));
            m_.push(static_cast<std::uint8_t>(ret));
            cpu_.PC = fetchWord();
            break;
        }
        case Op::RTI:  // no interrupts exist, so RTI is RTS: P is not pulled
        case Op::RTS: {
            const std::uint8_t lo = m_.pull();
            const std::uint8_t hi = m_.pull();
            cpu_.PC = static_cast<std::uint16_t>((hi << 8 | lo) + 1);
            break;
        }
        case Op::BRK:
            // No vector and nothing pushed: BRK ends the current call.
            m_.deviations.brk.note(instructionAt(Mode::Implied));
            cpu_.PC = 0x0000;
            break;
        case Op::PHA: m_.push(a); break;
        case Op::PHP: m_.push(cpu_.P); break;  // unchanged: no B or bit 5 forced on
        case Op::PLA:
            a = m_.pull();
            setZN(a);
            break;
        case Op::PLP: cpu_.P = m_.pull(); break;
        case Op::CLC: m_.setFlag(kFlagC, false); break;
        case Op::SEC: m_.setFlag(kFlagC, true); break;
        case Op::CLD: m_.setFlag(kFlagD, false); break;
        case Op::SED: m_.setFlag(kFlagD, true); break;
        case Op::CLI: m_.setFlag(kFlagI, false); break;
        case Op::SEI: m_.setFlag(kFlagI, true); break;
        case Op::CLV: m_.setFlag(kFlagV, false); break;
        case Op::NOP: break;
        case Op::Illegal: illegal(opcode); break;  // one byte, no effect
    }
}

bool referenceCall(C64Machine& m, std::uint16_t address, std::uint8_t a, std::uint8_t x,
                   std::uint8_t y, std::uint64_t budget) {
    m.cpu = Cpu6502State{a, x, y, 0xFF, 0x00, address};
    m.push(0x00);
    m.push(0x00);
    ReferenceStepper stepper(m);
    for (std::uint64_t executed = 0; m.cpu.PC > 0x0001; ++executed) {
        if (executed == budget) return false;
        stepper.step();
    }
    return true;
}

// Random bytes make random programs: every opcode turns up, absolute
// operands land in the SID window and the VIC and CIA pages about one time in
// sixteen, TXS and PLP put S and D anywhere, and jumps scatter the code over
// all of memory, the end of it included. Some programs start right below
// $FFFF, where PC wraps.
struct RandomProgram {
    std::uint16_t start;
    std::uint8_t a, x, y;
};

RandomProgram fillWithRandomProgram(std::mt19937& random, C64Machine& fast, C64Machine& reference) {
    std::uniform_int_distribution<unsigned> byte(0, 255);
    for (std::size_t i = 0; i < kRamSize; ++i) {
        fast.ram[i] = reference.ram[i] = static_cast<std::uint8_t>(byte(random));
    }
    const auto start = static_cast<std::uint16_t>(byte(random) < 32 ? 0xFFF0 + byte(random) % 16
                                                                    : 0x0002 + byte(random) * 251);
    return {start, static_cast<std::uint8_t>(byte(random)), static_cast<std::uint8_t>(byte(random)),
            static_cast<std::uint8_t>(byte(random))};
}

constexpr int kPrograms = 400;

TEST(RandomPrograms, CallsEndAsWithTheReferenceStepper) {
    std::mt19937 random(6502);
    for (int program = 0; program < kPrograms; ++program) {
        auto fast = std::make_unique<C64Machine>();
        auto reference = std::make_unique<C64Machine>();
        const RandomProgram p = fillWithRandomProgram(random, *fast, *reference);
        // Budgets from none to more than one chain of handlers.
        const std::uint64_t budget = static_cast<std::uint64_t>(program) * 13 % 3000;
        SCOPED_TRACE("program " + std::to_string(program) + " from " + hexAddress(p.start) +
                     ", budget " + std::to_string(budget));

        const bool returned = callRoutine(*fast, p.start, p.a, p.x, p.y, budget);
        EXPECT_EQ(returned, referenceCall(*reference, p.start, p.a, p.x, p.y, budget));
        expectSameMachine(*fast, *reference);
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(RandomPrograms, StepAsWithTheReferenceStepper) {
    std::mt19937 random(1982);
    for (int program = 0; program < kPrograms / 4; ++program) {
        auto fast = std::make_unique<C64Machine>();
        auto reference = std::make_unique<C64Machine>();
        const RandomProgram p = fillWithRandomProgram(random, *fast, *reference);
        std::uniform_int_distribution<unsigned> byte(0, 255);
        // Any state, P and S included, and PC $0000 and $0001 too.
        const Cpu6502State start{p.a,
                                 p.x,
                                 p.y,
                                 static_cast<std::uint8_t>(byte(random)),
                                 static_cast<std::uint8_t>(byte(random)),
                                 static_cast<std::uint16_t>(program < 4 ? program % 2 : p.start)};
        fast->cpu = reference->cpu = start;
        ReferenceStepper stepper(*reference);
        for (int step = 0; step < 200; ++step) {
            SCOPED_TRACE("program " + std::to_string(program) + ", step " + std::to_string(step) +
                         " at " + hexAddress(reference->cpu.PC));
            executeInstruction(*fast);
            stepper.step();
            expectSameMachine(*fast, *reference);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// Random loops, run past the point where a call is watched for a loop it can
// never leave: twelve random bytes and a JMP back, in random memory. Many go
// round for good (some counting, storing, pushing, reading the VIC or CIA
// pages); a call stopped early must end as the reference ends after every
// instruction of its budget.
TEST(RandomPrograms, LongCallsInRandomLoopsEndAsWithTheReferenceStepper) {
    std::mt19937 random(1541);
    std::uniform_int_distribution<unsigned> byte(0, 255);
    int stoppedEarly = 0;
    for (int program = 0; program < 64; ++program) {
        auto fast = std::make_unique<C64Machine>();
        auto reference = std::make_unique<C64Machine>();
        RandomProgram p = fillWithRandomProgram(random, *fast, *reference);
        p.start = static_cast<std::uint16_t>(0x0200 + byte(random) * 180);
        std::vector<std::uint8_t> loop(12);
        for (std::uint8_t& b : loop) b = static_cast<std::uint8_t>(byte(random));
        loop.insert(loop.end(), {0x4C, static_cast<std::uint8_t>(p.start),
                                 static_cast<std::uint8_t>(p.start >> 8)});
        testing::place(*fast, p.start, loop);
        testing::place(*reference, p.start, loop);
        const std::uint64_t budget = 100'000 + static_cast<std::uint64_t>(program) * 777;
        SCOPED_TRACE("program " + std::to_string(program) + " from " + hexAddress(p.start) +
                     ", budget " + std::to_string(budget));

        const CallOutcome outcome = runRoutine(*fast, p.start, p.a, p.x, p.y, budget);
        EXPECT_EQ(outcome.returned, referenceCall(*reference, p.start, p.a, p.x, p.y, budget));
        expectSameMachine(*fast, *reference);
        if (::testing::Test::HasFailure()) return;
        if (!outcome.returned && outcome.interpreted < budget) ++stoppedEarly;
    }
    // The loops do test the stop.
    EXPECT_GE(stoppedEarly, 8);
}

}  // namespace
}  // namespace corvane
