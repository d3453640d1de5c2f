#include "emulation/cpu6502.h"

#include <initializer_list>

namespace corvane {
namespace {

using Op = Operation;
using Mode = AddressingMode;

struct DocumentedOpcode {
    std::uint8_t opcode;
    Op operation;
    Mode mode;
};

// The documented NMOS 6502 matrix, one row per opcode.
// clang-format off
constexpr DocumentedOpcode kDocumented[] = {
    {0x69, Op::ADC, Mode::Immediate}, {0x65, Op::ADC, Mode::ZeroPage}, {0x75, Op::ADC, Mode::ZeroPageX},
    {0x6D, Op::ADC, Mode::Absolute}, {0x7D, Op::ADC, Mode::AbsoluteX}, {0x79, Op::ADC, Mode::AbsoluteY},
    {0x61, Op::ADC, Mode::IndexedIndirect}, {0x71, Op::ADC, Mode::IndirectIndexed},
    {0x29, Op::AND, Mode::Immediate}, {0x25, Op::AND, Mode::ZeroPage}, {0x35, Op::AND, Mode::ZeroPageX},
    {0x2D, Op::AND, Mode::Absolute}, {0x3D, Op::AND, Mode::AbsoluteX}, {0x39, Op::AND, Mode::AbsoluteY},
    {0x21, Op::AND, Mode::IndexedIndirect}, {0x31, Op::AND, Mode::IndirectIndexed},
    {0x0A, Op::ASL, Mode::Accumulator}, {0x06, Op::ASL, Mode::ZeroPage}, {0x16, Op::ASL, Mode::ZeroPageX},
    {0x0E, Op::ASL, Mode::Absolute}, {0x1E, Op::ASL, Mode::AbsoluteX},
    {0x90, Op::BCC, Mode::Relative}, {0xB0, Op::BCS, Mode::Relative}, {0xF0, Op::BEQ, Mode::Relative},
    {0x30, Op::BMI, Mode::Relative}, {0xD0, Op::BNE, Mode::Relative}, {0x10, Op::BPL, Mode::Relative},
    {0x50, Op::BVC, Mode::Relative}, {0x70, Op::BVS, Mode::Relative},
    {0x24, Op::BIT, Mode::ZeroPage}, {0x2C, Op::BIT, Mode::Absolute},
    {0x00, Op::BRK, Mode::Implied},
    {0x18, Op::CLC, Mode::Implied}, {0xD8, Op::CLD, Mode::Implied}, {0x58, Op::CLI, Mode::Implied},
    {0xB8, Op::CLV, Mode::Implied},
    {0xC9, Op::CMP, Mode::Immediate}, {0xC5, Op::CMP, Mode::ZeroPage}, {0xD5, Op::CMP, Mode::ZeroPageX},
    {0xCD, Op::CMP, Mode::Absolute}, {0xDD, Op::CMP, Mode::AbsoluteX}, {0xD9, Op::CMP, Mode::AbsoluteY},
    {0xC1, Op::CMP, Mode::IndexedIndirect}, {0xD1, Op::CMP, Mode::IndirectIndexed},
    {0xE0, Op::CPX, Mode::Immediate}, {0xE4, Op::CPX, Mode::ZeroPage}, {0xEC, Op::CPX, Mode::Absolute},
    {0xC0, Op::CPY, Mode::Immediate}, {0xC4, Op::CPY, Mode::ZeroPage}, {0xCC, Op::CPY, Mode::Absolute},
    {0xC6, Op::DEC, Mode::ZeroPage}, {0xD6, Op::DEC, Mode::ZeroPageX}, {0xCE, Op::DEC, Mode::Absolute},
    {0xDE, Op::DEC, Mode::AbsoluteX},
    {0xCA, Op::DEX, Mode::Implied}, {0x88, Op::DEY, Mode::Implied},
    {0x49, Op::EOR, Mode::Immediate}, {0x45, Op::EOR, Mode::ZeroPage}, {0x55, Op::EOR, Mode::ZeroPageX},
    {0x4D, Op::EOR, Mode::Absolute}, {0x5D, Op::EOR, Mode::AbsoluteX}, {0x59, Op::EOR, Mode::AbsoluteY},
    {0x41, Op::EOR, Mode::IndexedIndirect}, {0x51, Op::EOR, Mode::IndirectIndexed},
    {0xE6, Op::INC, Mode::ZeroPage}, {0xF6, Op::INC, Mode::ZeroPageX}, {0xEE, Op::INC, Mode::Absolute},
    {0xFE, Op::INC, Mode::AbsoluteX},
    {0xE8, Op::INX, Mode::Implied}, {0xC8, Op::INY, Mode::Implied},
    {0x4C, Op::JMP, Mode::Absolute}, {0x6C, Op::JMP, Mode::Indirect},
    {0x20, Op::JSR, Mode::Absolute},
    {0xA9, Op::LDA, Mode::Immediate}, {0xA5, Op::LDA, Mode::ZeroPage}, {0xB5, Op::LDA, Mode::ZeroPageX},
    {0xAD, Op::LDA, Mode::Absolute}, {0xBD, Op::LDA, Mode::AbsoluteX}, {0xB9, Op::LDA, Mode::AbsoluteY},
    {0xA1, Op::LDA, Mode::IndexedIndirect}, {0xB1, Op::LDA, Mode::IndirectIndexed},
    {0xA2, Op::LDX, Mode::Immediate}, {0xA6, Op::LDX, Mode::ZeroPage}, {0xB6, Op::LDX, Mode::ZeroPageY},
    {0xAE, Op::LDX, Mode::Absolute}, {0xBE, Op::LDX, Mode::AbsoluteY},
    {0xA0, Op::LDY, Mode::Immediate}, {0xA4, Op::LDY, Mode::ZeroPage}, {0xB4, Op::LDY, Mode::ZeroPageX},
    {0xAC, Op::LDY, Mode::Absolute}, {0xBC, Op::LDY, Mode::AbsoluteX},
    {0x4A, Op::LSR, Mode::Accumulator}, {0x46, Op::LSR, Mode::ZeroPage}, {0x56, Op::LSR, Mode::ZeroPageX},
    {0x4E, Op::LSR, Mode::Absolute}, {0x5E, Op::LSR, Mode::AbsoluteX},
    {0xEA, Op::NOP, Mode::Implied},
    {0x09, Op::ORA, Mode::Immediate}, {0x05, Op::ORA, Mode::ZeroPage}, {0x15, Op::ORA, Mode::ZeroPageX},
    {0x0D, Op::ORA, Mode::Absolute}, {0x1D, Op::ORA, Mode::AbsoluteX}, {0x19, Op::ORA, Mode::AbsoluteY},
    {0x01, Op::ORA, Mode::IndexedIndirect}, {0x11, Op::ORA, Mode::IndirectIndexed},
    {0x48, Op::PHA, Mode::Implied}, {0x08, Op::PHP, Mode::Implied}, {0x68, Op::PLA, Mode::Implied},
    {0x28, Op::PLP, Mode::Implied},
    {0x2A, Op::ROL, Mode::Accumulator}, {0x26, Op::ROL, Mode::ZeroPage}, {0x36, Op::ROL, Mode::ZeroPageX},
    {0x2E, Op::ROL, Mode::Absolute}, {0x3E, Op::ROL, Mode::AbsoluteX},
    {0x6A, Op::ROR, Mode::Accumulator}, {0x66, Op::ROR, Mode::ZeroPage}, {0x76, Op::ROR, Mode::ZeroPageX},
    {0x6E, Op::ROR, Mode::Absolute}, {0x7E, Op::ROR, Mode::AbsoluteX},
    {0x40, Op::RTI, Mode::Implied}, {0x60, Op::RTS, Mode::Implied},
    {0xE9, Op::SBC, Mode::Immediate}, {0xE5, Op::SBC, Mode::ZeroPage}, {0xF5, Op::SBC, Mode::ZeroPageX},
    {0xED, Op::SBC, Mode::Absolute}, {0xFD, Op::SBC, Mode::AbsoluteX}, {0xF9, Op::SBC, Mode::AbsoluteY},
    {0xE1, Op::SBC, Mode::IndexedIndirect}, {0xF1, Op::SBC, Mode::IndirectIndexed},
    {0x38, Op::SEC, Mode::Implied}, {0xF8, Op::SED, Mode::Implied}, {0x78, Op::SEI, Mode::Implied},
    {0x85, Op::STA, Mode::ZeroPage}, {0x95, Op::STA, Mode::ZeroPageX}, {0x8D, Op::STA, Mode::Absolute},
    {0x9D, Op::STA, Mode::AbsoluteX}, {0x99, Op::STA, Mode::AbsoluteY},
    {0x81, Op::STA, Mode::IndexedIndirect}, {0x91, Op::STA, Mode::IndirectIndexed},
    {0x86, Op::STX, Mode::ZeroPage}, {0x96, Op::STX, Mode::ZeroPageY}, {0x8E, Op::STX, Mode::Absolute},
    {0x84, Op::STY, Mode::ZeroPage}, {0x94, Op::STY, Mode::ZeroPageX}, {0x8C, Op::STY, Mode::Absolute},
    {0xAA, Op::TAX, Mode::Implied}, {0xA8, Op::TAY, Mode::Implied}, {0xBA, Op::TSX, Mode::Implied},
    {0x8A, Op::TXA, Mode::Implied}, {0x9A, Op::TXS, Mode::Implied}, {0x98, Op::TYA, Mode::Implied},
};
// clang-format on

static_assert(std::size(kDocumented) == 151, "the documented NMOS matrix has 151 opcodes");

constexpr std::array<Operation, 256> buildOperationTable() {
    std::array<Operation, 256> table{};
    table.fill(Op::Illegal);
    for (const DocumentedOpcode& row : kDocumented) table[row.opcode] = row.operation;
    return table;
}

constexpr std::array<AddressingMode, 256> buildAddressingModeTable() {
    std::array<AddressingMode, 256> table{};
    table.fill(Mode::Implied);
    for (const DocumentedOpcode& row : kDocumented) table[row.opcode] = row.mode;
    return table;
}

constexpr int operandLength(AddressingMode mode) {
    switch (mode) {
        case Mode::Implied:
        case Mode::Accumulator: return 0;
        case Mode::Absolute:
        case Mode::AbsoluteX:
        case Mode::AbsoluteY:
        case Mode::Indirect: return 2;
        default: return 1;
    }
}

// One instruction on one machine. Kept in a small class so the operand steps
// read like the CPU's own: fetch bytes at PC, form an address, read or store.
class Interpreter {
  public:
    explicit Interpreter(C64Machine& m) : m_(m), cpu_(m.cpu) {}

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
    std::uint16_t instructionAt(Mode mode) const {
        return static_cast<std::uint16_t>(cpu_.PC - 1 - operandLength(mode));
    }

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
};

void Interpreter::step() {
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

}  // namespace

const std::array<Operation, 256> kOperationTable = buildOperationTable();
const std::array<AddressingMode, 256> kAddressingModeTable = buildAddressingModeTable();

void executeInstruction(C64Machine& m) { Interpreter(m).step(); }

bool callRoutine(C64Machine& m, std::uint16_t address, std::uint8_t a, std::uint8_t x,
                 std::uint8_t y, std::uint64_t budget) {
    m.cpu = Cpu6502State{a, x, y, 0xFF, 0x00, address};
    // A zero return address: the routine's final RTS lands on $0001, and
    // anything that reaches $0000 or $0001 (BRK, a jump there, zeroed RAM)
    // ends the call the same way.
    m.push(0x00);
    m.push(0x00);
    Interpreter interpreter(m);
    for (std::uint64_t executed = 0; m.cpu.PC > 0x0001; ++executed) {
        if (executed == budget) return false;
        interpreter.step();
    }
    return true;
}

}  // namespace corvane
