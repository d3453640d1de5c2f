// The 6502 interpreter, opcode by opcode, checked against the published NMOS
// opcode matrix, and the routine call driver a tune's init and play run in.
#include "emulation/cpu6502.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "support/c64_program.h"
#include "support/same_machine.h"

namespace corvane {
namespace {

using Mode = AddressingMode;
using Op = Operation;
using testing::expectSameMachine;
using testing::firstDifference;
using testing::place;
using testing::poke;
using testing::Poke;
using testing::Ram;

constexpr std::uint8_t kC = kFlagC;
constexpr std::uint8_t kZ = kFlagZ;
constexpr std::uint8_t kI = kFlagI;
constexpr std::uint8_t kD = kFlagD;
constexpr std::uint8_t kV = kFlagV;
constexpr std::uint8_t kN = kFlagN;

// The NMOS 6502 opcode matrix as data sheets print it: high nibble down, low
// nibble across, "mnemonic mode" in each documented cell.
// clang-format off
const char* const kNmosMatrix[] = {
 // x0          x1           x2       x3  x4           x5           x6           x7  x8          x9           xA          xB  xC           xD           xE           xF
    "BRK impl", "ORA X,ind", "",      "", "",          "ORA zpg",   "ASL zpg",   "", "PHP impl", "ORA #",     "ASL A",    "", "",          "ORA abs",   "ASL abs",   "",  // 0x
    "BPL rel",  "ORA ind,Y", "",      "", "",          "ORA zpg,X", "ASL zpg,X", "", "CLC impl", "ORA abs,Y", "",         "", "",          "ORA abs,X", "ASL abs,X", "",  // 1x
    "JSR abs",  "AND X,ind", "",      "", "BIT zpg",   "AND zpg",   "ROL zpg",   "", "PLP impl", "AND #",     "ROL A",    "", "BIT abs",   "AND abs",   "ROL abs",   "",  // 2x
    "BMI rel",  "AND ind,Y", "",      "", "",          "AND zpg,X", "ROL zpg,X", "", "SEC impl", "AND abs,Y", "",         "", "",          "AND abs,X", "ROL abs,X", "",  // 3x
    "RTI impl", "EOR X,ind", "",      "", "",          "EOR zpg",   "LSR zpg",   "", "PHA impl", "EOR #",     "LSR A",    "", "JMP abs",   "EOR abs",   "LSR abs",   "",  // 4x
    "BVC rel",  "EOR ind,Y", "",      "", "",          "EOR zpg,X", "LSR zpg,X", "", "CLI impl", "EOR abs,Y", "",         "", "",          "EOR abs,X", "LSR abs,X", "",  // 5x
    "RTS impl", "ADC X,ind", "",      "", "",          "ADC zpg",   "ROR zpg",   "", "PLA impl", "ADC #",     "ROR A",    "", "JMP ind",   "ADC abs",   "ROR abs",   "",  // 6x
    "BVS rel",  "ADC ind,Y", "",      "", "",          "ADC zpg,X", "ROR zpg,X", "", "SEI impl", "ADC abs,Y", "",         "", "",          "ADC abs,X", "ROR abs,X", "",  // 7x
    "",         "STA X,ind", "",      "", "STY zpg",   "STA zpg",   "STX zpg",   "", "DEY impl", "",          "TXA impl", "", "STY abs",   "STA abs",   "STX abs",   "",  // 8x
    "BCC rel",  "STA ind,Y", "",      "", "STY zpg,X", "STA zpg,X", "STX zpg,Y", "", "TYA impl", "STA abs,Y", "TXS impl", "", "",          "STA abs,X", "",          "",  // 9x
    "LDY #",    "LDA X,ind", "LDX #", "", "LDY zpg",   "LDA zpg",   "LDX zpg",   "", "TAY impl", "LDA #",     "TAX impl", "", "LDY abs",   "LDA abs",   "LDX abs",   "",  // Ax
    "BCS rel",  "LDA ind,Y", "",      "", "LDY zpg,X", "LDA zpg,X", "LDX zpg,Y", "", "CLV impl", "LDA abs,Y", "TSX impl", "", "LDY abs,X", "LDA abs,X", "LDX abs,Y", "",  // Bx
    "CPY #",    "CMP X,ind", "",      "", "CPY zpg",   "CMP zpg",   "DEC zpg",   "", "INY impl", "CMP #",     "DEX impl", "", "CPY abs",   "CMP abs",   "DEC abs",   "",  // Cx
    "BNE rel",  "CMP ind,Y", "",      "", "",          "CMP zpg,X", "DEC zpg,X", "", "CLD impl", "CMP abs,Y", "",         "", "",          "CMP abs,X", "DEC abs,X", "",  // Dx
    "CPX #",    "SBC X,ind", "",      "", "CPX zpg",   "SBC zpg",   "INC zpg",   "", "INX impl", "SBC #",     "NOP impl", "", "CPX abs",   "SBC abs",   "INC abs",   "",  // Ex
    "BEQ rel",  "SBC ind,Y", "",      "", "",          "SBC zpg,X", "INC zpg,X", "", "SED impl", "SBC abs,Y", "",         "", "",          "SBC abs,X", "INC abs,X", "",  // Fx
};
// clang-format on
static_assert(std::size(kNmosMatrix) == 256);

const std::map<std::string, Op>& mnemonics() {
    static const std::map<std::string, Op> table = {
        {"ADC", Op::ADC}, {"AND", Op::AND}, {"ASL", Op::ASL}, {"BCC", Op::BCC}, {"BCS", Op::BCS},
        {"BEQ", Op::BEQ}, {"BIT", Op::BIT}, {"BMI", Op::BMI}, {"BNE", Op::BNE}, {"BPL", Op::BPL},
        {"BRK", Op::BRK}, {"BVC", Op::BVC}, {"BVS", Op::BVS}, {"CLC", Op::CLC}, {"CLD", Op::CLD},
        {"CLI", Op::CLI}, {"CLV", Op::CLV}, {"CMP", Op::CMP}, {"CPX", Op::CPX}, {"CPY", Op::CPY},
        {"DEC", Op::DEC}, {"DEX", Op::DEX}, {"DEY", Op::DEY}, {"EOR", Op::EOR}, {"INC", Op::INC},
        {"INX", Op::INX}, {"INY", Op::INY}, {"JMP", Op::JMP}, {"JSR", Op::JSR}, {"LDA", Op::LDA},
        {"LDX", Op::LDX}, {"LDY", Op::LDY}, {"LSR", Op::LSR}, {"NOP", Op::NOP}, {"ORA", Op::ORA},
        {"PHA", Op::PHA}, {"PHP", Op::PHP}, {"PLA", Op::PLA}, {"PLP", Op::PLP}, {"ROL", Op::ROL},
        {"ROR", Op::ROR}, {"RTI", Op::RTI}, {"RTS", Op::RTS}, {"SBC", Op::SBC}, {"SEC", Op::SEC},
        {"SED", Op::SED}, {"SEI", Op::SEI}, {"STA", Op::STA}, {"STX", Op::STX}, {"STY", Op::STY},
        {"TAX", Op::TAX}, {"TAY", Op::TAY}, {"TSX", Op::TSX}, {"TXA", Op::TXA}, {"TXS", Op::TXS},
        {"TYA", Op::TYA},
    };
    return table;
}

const std::map<std::string, Mode>& modes() {
    static const std::map<std::string, Mode> table = {
        {"impl", Mode::Implied}, {"A", Mode::Accumulator},         {"#", Mode::Immediate},
        {"zpg", Mode::ZeroPage}, {"zpg,X", Mode::ZeroPageX},       {"zpg,Y", Mode::ZeroPageY},
        {"abs", Mode::Absolute}, {"abs,X", Mode::AbsoluteX},       {"abs,Y", Mode::AbsoluteY},
        {"ind", Mode::Indirect}, {"X,ind", Mode::IndexedIndirect}, {"ind,Y", Mode::IndirectIndexed},
        {"rel", Mode::Relative},
    };
    return table;
}

struct MatrixCell {
    std::uint8_t opcode;
    std::string mnemonic;
    Op operation;
    Mode mode;
};

std::vector<MatrixCell> documentedOpcodes() {
    std::vector<MatrixCell> cells;
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        const std::string cell = kNmosMatrix[opcode];
        if (cell.empty()) continue;
        const std::string mnemonic = cell.substr(0, 3);
        cells.push_back({static_cast<std::uint8_t>(opcode), mnemonic, mnemonics().at(mnemonic),
                         modes().at(cell.substr(4))});
    }
    return cells;
}

std::string describe(std::uint8_t opcode) {
    const std::string cell = kNmosMatrix[opcode];
    return "opcode " + hexByte(opcode) + (cell.empty() ? " (undocumented)" : " " + cell);
}

TEST(OpcodeTables, MatchThePublishedNmosMatrix) {
    const std::vector<MatrixCell> documented = documentedOpcodes();
    ASSERT_EQ(documented.size(), 151u);
    std::set<std::uint8_t> seen;
    for (const MatrixCell& cell : documented) {
        SCOPED_TRACE(describe(cell.opcode));
        seen.insert(cell.opcode);
        EXPECT_EQ(kOperationTable[cell.opcode], cell.operation);
        EXPECT_EQ(kAddressingModeTable[cell.opcode], cell.mode);
        EXPECT_EQ(opcodeEntry(cell.opcode).operation, cell.operation);
        EXPECT_EQ(opcodeEntry(cell.opcode).mode, cell.mode);
    }
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        if (seen.count(static_cast<std::uint8_t>(opcode))) continue;
        EXPECT_EQ(kOperationTable[opcode], Op::Illegal)
            << describe(static_cast<std::uint8_t>(opcode));
    }
}

// ---------------------------------------------------------------------------
// One instruction at a time, every documented opcode.
//
// RAM is filled with a decoy byte; the operand is placed where the opcode's
// mode (from the matrix above) says the CPU must find it. An opcode that forms
// its address wrongly reads the decoy or stores to the wrong place, and the
// whole-memory comparison shows it.

constexpr std::uint16_t kCodeAt = 0x0800;
constexpr std::uint8_t kZeroPageTarget = 0xC4;
constexpr std::uint16_t kAbsoluteTarget = 0x3456;
constexpr std::uint8_t kPointer = 0x70;
constexpr std::uint8_t kDecoy = 0xEE;

struct Registers {
    std::uint8_t a, x, y, s, p;
    bool operator==(const Registers&) const = default;
};

void PrintTo(const Registers& r, std::ostream* os) {
    *os << "A=" << hexByte(r.a) << " X=" << hexByte(r.x) << " Y=" << hexByte(r.y)
        << " S=" << hexByte(r.s) << " P=" << hexByte(r.p);
}

// What one operation does, the same in every addressing mode it has.
// `operand` is the byte it reads: from memory, from A in accumulator mode, or,
// for an implied instruction, from the stack byte a pull would read. `stored`
// is what the operand's address (for an implied one: the byte a push would
// write) holds afterwards; in accumulator mode it is the new A.
struct Effect {
    const char* mnemonic;
    Registers before;
    std::uint8_t operand;
    Registers after;
    std::uint8_t stored;
};

// clang-format off
const Effect kEffects[] = {
    //        before: A     X     Y     S     P           M       after: A     X     Y     S     P          stored
    {"LDA", {0x00, 0x05, 0x0A, 0xF0, kZ},           0x80, {0x80, 0x05, 0x0A, 0xF0, kN},           0x80},
    {"LDX", {0x00, 0x05, 0x0A, 0xF0, kN | kC},      0x00, {0x00, 0x00, 0x0A, 0xF0, kZ | kC},      0x00},
    {"LDY", {0x00, 0x05, 0x0A, 0xF0, kZ | kN},      0x7F, {0x00, 0x05, 0x7F, 0xF0, 0},            0x7F},
    {"STA", {0x42, 0x05, 0x0A, 0xF0, kN | kZ | kC}, 0x00, {0x42, 0x05, 0x0A, 0xF0, kN | kZ | kC}, 0x42},
    {"STX", {0x00, 0x05, 0x0A, 0xF0, kN | kZ | kC}, 0x00, {0x00, 0x05, 0x0A, 0xF0, kN | kZ | kC}, 0x05},
    {"STY", {0x00, 0x05, 0x0A, 0xF0, kN | kZ | kC}, 0x00, {0x00, 0x05, 0x0A, 0xF0, kN | kZ | kC}, 0x0A},
    {"AND", {0xF0, 0x05, 0x0A, 0xF0, kZ | kN},      0x3C, {0x30, 0x05, 0x0A, 0xF0, 0},            0x3C},
    {"ORA", {0x0F, 0x05, 0x0A, 0xF0, 0},            0x80, {0x8F, 0x05, 0x0A, 0xF0, kN},           0x80},
    {"EOR", {0xFF, 0x05, 0x0A, 0xF0, kN},           0xFF, {0x00, 0x05, 0x0A, 0xF0, kZ},           0xFF},
    {"ADC", {0x50, 0x05, 0x0A, 0xF0, kC},           0x50, {0xA1, 0x05, 0x0A, 0xF0, kN | kV},      0x50},
    {"SBC", {0x50, 0x05, 0x0A, 0xF0, kC},           0xB0, {0xA0, 0x05, 0x0A, 0xF0, kN | kV},      0xB0},
    {"CMP", {0x40, 0x05, 0x0A, 0xF0, kZ | kN},      0x30, {0x40, 0x05, 0x0A, 0xF0, kC},           0x30},
    {"CPX", {0x00, 0x30, 0x0A, 0xF0, kC | kZ},      0x40, {0x00, 0x30, 0x0A, 0xF0, kN},           0x40},
    {"CPY", {0x00, 0x05, 0x41, 0xF0, kN},           0x41, {0x00, 0x05, 0x41, 0xF0, kC | kZ},      0x41},
    {"BIT", {0x0F, 0x05, 0x0A, 0xF0, kC},           0xC0, {0x0F, 0x05, 0x0A, 0xF0, kC|kZ|kN|kV},  0xC0},
    {"INC", {0x00, 0x05, 0x0A, 0xF0, kN},           0xFF, {0x00, 0x05, 0x0A, 0xF0, kZ},           0x00},
    {"DEC", {0x00, 0x05, 0x0A, 0xF0, kZ},           0x00, {0x00, 0x05, 0x0A, 0xF0, kN},           0xFF},
    {"ASL", {0x00, 0x05, 0x0A, 0xF0, 0},            0x81, {0x00, 0x05, 0x0A, 0xF0, kC},           0x02},
    {"LSR", {0x00, 0x05, 0x0A, 0xF0, kN},           0x01, {0x00, 0x05, 0x0A, 0xF0, kC | kZ},      0x00},
    {"ROL", {0x00, 0x05, 0x0A, 0xF0, kC},           0x40, {0x00, 0x05, 0x0A, 0xF0, kN},           0x81},
    {"ROR", {0x00, 0x05, 0x0A, 0xF0, kC},           0x03, {0x00, 0x05, 0x0A, 0xF0, kN | kC},      0x81},
    {"TAX", {0x80, 0x05, 0x0A, 0xF0, kZ},           0x00, {0x80, 0x80, 0x0A, 0xF0, kN},           kDecoy},
    {"TAY", {0x00, 0x05, 0x0A, 0xF0, kN},           0x00, {0x00, 0x05, 0x00, 0xF0, kZ},           kDecoy},
    {"TXA", {0x80, 0x05, 0x0A, 0xF0, kN | kZ},      0x00, {0x05, 0x05, 0x0A, 0xF0, 0},            kDecoy},
    {"TYA", {0x00, 0x05, 0x90, 0xF0, 0},            0x00, {0x90, 0x05, 0x90, 0xF0, kN},           kDecoy},
    {"TSX", {0x00, 0x05, 0x0A, 0xF0, 0},            0x00, {0x00, 0xF0, 0x0A, 0xF0, kN},           kDecoy},
    {"TXS", {0x00, 0x80, 0x0A, 0xF0, kZ},           0x00, {0x00, 0x80, 0x0A, 0x80, kZ},           kDecoy},
    {"INX", {0x00, 0xFF, 0x0A, 0xF0, kN},           0x00, {0x00, 0x00, 0x0A, 0xF0, kZ},           kDecoy},
    {"INY", {0x00, 0x05, 0x7F, 0xF0, 0},            0x00, {0x00, 0x05, 0x80, 0xF0, kN},           kDecoy},
    {"DEX", {0x00, 0x01, 0x0A, 0xF0, 0},            0x00, {0x00, 0x00, 0x0A, 0xF0, kZ},           kDecoy},
    {"DEY", {0x00, 0x05, 0x00, 0xF0, kZ},           0x00, {0x00, 0x05, 0xFF, 0xF0, kN},           kDecoy},
    {"CLC", {0x00, 0x05, 0x0A, 0xF0, 0xCF},         0x00, {0x00, 0x05, 0x0A, 0xF0, 0xCE},         kDecoy},
    {"SEC", {0x00, 0x05, 0x0A, 0xF0, 0},            0x00, {0x00, 0x05, 0x0A, 0xF0, kC},           kDecoy},
    {"CLD", {0x00, 0x05, 0x0A, 0xF0, 0xCF},         0x00, {0x00, 0x05, 0x0A, 0xF0, 0xC7},         kDecoy},
    {"SED", {0x00, 0x05, 0x0A, 0xF0, 0},            0x00, {0x00, 0x05, 0x0A, 0xF0, kD},           kDecoy},
    {"CLI", {0x00, 0x05, 0x0A, 0xF0, 0xCF},         0x00, {0x00, 0x05, 0x0A, 0xF0, 0xCB},         kDecoy},
    {"SEI", {0x00, 0x05, 0x0A, 0xF0, 0},            0x00, {0x00, 0x05, 0x0A, 0xF0, kI},           kDecoy},
    {"CLV", {0x00, 0x05, 0x0A, 0xF0, 0xCF},         0x00, {0x00, 0x05, 0x0A, 0xF0, 0x8F},         kDecoy},
    {"NOP", {0x12, 0x34, 0x56, 0xF0, 0xCF},         0x00, {0x12, 0x34, 0x56, 0xF0, 0xCF},         kDecoy},
    {"PHA", {0x42, 0x05, 0x0A, 0xF0, 0},            0x00, {0x42, 0x05, 0x0A, 0xEF, 0},            0x42},
    // P goes onto the stack as it is: no break or bit-5 forced on.
    {"PHP", {0x00, 0x05, 0x0A, 0xF0, 0xCB},         0x00, {0x00, 0x05, 0x0A, 0xEF, 0xCB},         0xCB},
    {"PLA", {0x00, 0x05, 0x0A, 0xF0, kZ},           0x80, {0x80, 0x05, 0x0A, 0xF1, kN},           kDecoy},
    {"PLP", {0x00, 0x05, 0x0A, 0xF0, 0},            0xFF, {0x00, 0x05, 0x0A, 0xF1, 0xFF},         kDecoy},
};
// clang-format on

const Effect* effectOf(const std::string& mnemonic) {
    for (const Effect& e : kEffects) {
        if (mnemonic == e.mnemonic) return &e;
    }
    return nullptr;
}

// Where a mode makes the CPU look for its operand, given X and Y: the operand
// bytes after the opcode, and the effective address they lead to. Pointers of
// the indirect modes go into zero page at kPointer.
struct Placement {
    std::vector<std::uint8_t> operandBytes;
    int target = -1;  // -1: the operand is not in memory
};

Placement placeOperand(C64Machine& m, Mode mode, std::uint8_t value, const Registers& r) {
    auto lo = [](unsigned v) { return static_cast<std::uint8_t>(v); };
    auto hi = [](unsigned v) { return static_cast<std::uint8_t>(v >> 8); };
    Placement p;
    switch (mode) {
        case Mode::Implied:
            p.target = 0x0100 + r.s;                                     // a push writes here
            m.ram[0x0100 + static_cast<std::uint8_t>(r.s + 1)] = value;  // a pull reads here
            return p;
        case Mode::Accumulator: return p;
        case Mode::Immediate: p.operandBytes = {value}; return p;
        case Mode::ZeroPage:
            p.operandBytes = {kZeroPageTarget};
            p.target = kZeroPageTarget;
            break;
        case Mode::ZeroPageX:
            p.operandBytes = {lo(kZeroPageTarget - r.x)};
            p.target = kZeroPageTarget;
            break;
        case Mode::ZeroPageY:
            p.operandBytes = {lo(kZeroPageTarget - r.y)};
            p.target = kZeroPageTarget;
            break;
        case Mode::Absolute:
            p.operandBytes = {lo(kAbsoluteTarget), hi(kAbsoluteTarget)};
            p.target = kAbsoluteTarget;
            break;
        case Mode::AbsoluteX:
            p.operandBytes = {lo(kAbsoluteTarget - r.x), hi(kAbsoluteTarget - r.x)};
            p.target = kAbsoluteTarget;
            break;
        case Mode::AbsoluteY:
            p.operandBytes = {lo(kAbsoluteTarget - r.y), hi(kAbsoluteTarget - r.y)};
            p.target = kAbsoluteTarget;
            break;
        case Mode::IndexedIndirect:
            p.operandBytes = {lo(kPointer - r.x)};
            place(m, kPointer, {lo(kAbsoluteTarget), hi(kAbsoluteTarget)});
            p.target = kAbsoluteTarget;
            break;
        case Mode::IndirectIndexed:
            p.operandBytes = {kPointer};
            place(m, kPointer, {lo(kAbsoluteTarget - r.y), hi(kAbsoluteTarget - r.y)});
            p.target = kAbsoluteTarget;
            break;
        case Mode::Indirect:
        case Mode::Relative: ADD_FAILURE() << "control flow has its own table"; return p;
    }
    m.ram[static_cast<std::uint16_t>(p.target)] = value;
    return p;
}

TEST(DocumentedOpcodes, EachDoesItsOperationInItsAddressingMode) {
    for (const MatrixCell& cell : documentedOpcodes()) {
        const Effect* effect = effectOf(cell.mnemonic);
        if (!effect) continue;  // jumps, calls and branches: ControlFlow below
        SCOPED_TRACE(describe(cell.opcode));

        auto m = std::make_unique<C64Machine>();
        m->ram.fill(kDecoy);
        Registers before = effect->before;
        Registers after = effect->after;
        if (cell.mode == Mode::Accumulator) {
            before.a = effect->operand;
            after.a = effect->stored;
        }
        const Placement placement = placeOperand(*m, cell.mode, effect->operand, before);
        m->ram[kCodeAt] = cell.opcode;
        place(*m, kCodeAt + 1, placement.operandBytes);
        m->cpu = Cpu6502State{before.a, before.x, before.y, before.s, before.p, kCodeAt};
        Ram expected = m->ram;
        if (placement.target >= 0)
            expected[static_cast<std::size_t>(placement.target)] = effect->stored;

        executeInstruction(*m);

        const Cpu6502State& cpu = m->cpu;
        EXPECT_EQ((Registers{cpu.A, cpu.X, cpu.Y, cpu.S, cpu.P}), after);
        EXPECT_EQ(cpu.PC, kCodeAt + 1 + static_cast<int>(placement.operandBytes.size()));
        const auto changed = firstDifference(m->ram, expected);
        EXPECT_FALSE(changed) << "memory differs first at " << hexAddress(changed.value_or(0));
    }
}

struct FlowCase {
    const char* what;
    std::uint8_t opcode;
    std::uint8_t p;
    std::vector<std::uint8_t> operand;
    std::vector<Poke> memory;
    std::uint16_t pc;
    std::uint8_t s;
    std::vector<Poke> stored;
};

TEST(DocumentedOpcodes, JumpsCallsReturnsAndBranchesGoWhereTheyShould) {
    // Code at $0800, S = $F0. Branch cases that take the branch have every
    // other flag in the opposite state, so a branch testing the wrong flag
    // fails one of its two rows.
    constexpr std::uint8_t kAll = 0xFF;
    // clang-format off
    const FlowCase cases[] = {
        {"JMP absolute", 0x4C, 0, {0x56, 0x34}, {}, 0x3456, 0xF0, {}},
        {"JMP indirect", 0x6C, 0, {0x56, 0x34}, {{0x3456, 0x78}, {0x3457, 0x56}}, 0x5678, 0xF0, {}},
        // The return address pushed is that of the JSR's last byte.
        {"JSR", 0x20, 0, {0x56, 0x34}, {}, 0x3456, 0xEE, {{0x01F0, 0x08}, {0x01EF, 0x02}}},
        {"RTS", 0x60, 0, {}, {{0x01F1, 0x02}, {0x01F2, 0x08}}, 0x0803, 0xF2, {}},
        // RTI is RTS here: no status byte is pulled first.
        {"RTI", 0x40, 0x81, {}, {{0x01F1, 0x02}, {0x01F2, 0x08}, {0x01F3, 0xFF}}, 0x0803, 0xF2, {}},
        // BRK pushes nothing, reads no vector and goes to $0000.
        {"BRK", 0x00, 0x81, {0x12}, {{0xFFFE, 0x00}, {0xFFFF, 0x30}}, 0x0000, 0xF0, {}},
        {"BPL taken",     0x10, kAll & ~kN, {0x10}, {}, 0x0812, 0xF0, {}},
        {"BPL not taken", 0x10, kN,         {0x10}, {}, 0x0802, 0xF0, {}},
        {"BMI taken",     0x30, kN,         {0xF0}, {}, 0x07F2, 0xF0, {}},
        {"BMI not taken", 0x30, kAll & ~kN, {0xF0}, {}, 0x0802, 0xF0, {}},
        {"BVC taken",     0x50, kAll & ~kV, {0x7F}, {}, 0x0881, 0xF0, {}},
        {"BVC not taken", 0x50, kV,         {0x7F}, {}, 0x0802, 0xF0, {}},
        {"BVS taken",     0x70, kV,         {0x80}, {}, 0x0782, 0xF0, {}},
        {"BVS not taken", 0x70, kAll & ~kV, {0x80}, {}, 0x0802, 0xF0, {}},
        {"BCC taken",     0x90, kAll & ~kC, {0x01}, {}, 0x0803, 0xF0, {}},
        {"BCC not taken", 0x90, kC,         {0x01}, {}, 0x0802, 0xF0, {}},
        {"BCS taken",     0xB0, kC,         {0xFE}, {}, 0x0800, 0xF0, {}},
        {"BCS not taken", 0xB0, kAll & ~kC, {0xFE}, {}, 0x0802, 0xF0, {}},
        {"BNE taken",     0xD0, kAll & ~kZ, {0x20}, {}, 0x0822, 0xF0, {}},
        {"BNE not taken", 0xD0, kZ,         {0x20}, {}, 0x0802, 0xF0, {}},
        {"BEQ taken",     0xF0, kZ,         {0x40}, {}, 0x0842, 0xF0, {}},
        {"BEQ back",      0xF0, kZ,         {0xFA}, {}, 0x07FC, 0xF0, {}},
        {"BEQ not taken", 0xF0, kAll & ~kZ, {0xFA}, {}, 0x0802, 0xF0, {}},
    };
    // clang-format on
    std::set<std::uint8_t> covered;
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.what);
        covered.insert(c.opcode);
        auto m = std::make_unique<C64Machine>();
        m->ram.fill(kDecoy);
        m->ram[kCodeAt] = c.opcode;
        place(*m, kCodeAt + 1, c.operand);
        poke(*m, c.memory);
        m->cpu = Cpu6502State{0x11, 0x22, 0x33, 0xF0, c.p, kCodeAt};
        Ram expected = m->ram;
        for (const Poke& s : c.stored) expected[s.address] = s.value;

        executeInstruction(*m);

        EXPECT_EQ(m->cpu.PC, c.pc);
        EXPECT_EQ(m->cpu.S, c.s);
        EXPECT_EQ(m->cpu.P, c.p);
        EXPECT_EQ(m->cpu.A, 0x11);
        EXPECT_EQ(m->cpu.X, 0x22);
        EXPECT_EQ(m->cpu.Y, 0x33);
        const auto changed = firstDifference(m->ram, expected);
        EXPECT_FALSE(changed) << "memory differs first at " << hexAddress(changed.value_or(0));
    }
    // Together with the table of effects, every documented opcode is run.
    for (const MatrixCell& cell : documentedOpcodes()) {
        if (!effectOf(cell.mnemonic)) {
            EXPECT_TRUE(covered.count(cell.opcode)) << describe(cell.opcode) << " is not run";
        }
    }
}

TEST(UndocumentedOpcodes, AreOneByteNoOps) {
    unsigned undocumented = 0;
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        if (*kNmosMatrix[opcode] != '\0') continue;
        ++undocumented;
        SCOPED_TRACE(describe(static_cast<std::uint8_t>(opcode)));
        auto m = std::make_unique<C64Machine>();
        m->ram.fill(kDecoy);
        // Operand-looking bytes after it, as a real undocumented opcode has.
        place(*m, kCodeAt, {static_cast<std::uint8_t>(opcode), 0x00, 0xD4});
        m->cpu = Cpu6502State{0x80, 0x01, 0x02, 0xF0, 0xC3, kCodeAt};
        const Ram before = m->ram;

        executeInstruction(*m);

        EXPECT_EQ(m->cpu.PC, kCodeAt + 1);
        EXPECT_EQ(m->cpu.A, 0x80);
        EXPECT_EQ(m->cpu.X, 0x01);
        EXPECT_EQ(m->cpu.Y, 0x02);
        EXPECT_EQ(m->cpu.S, 0xF0);
        EXPECT_EQ(m->cpu.P, 0xC3);
        EXPECT_FALSE(firstDifference(m->ram, before));
        EXPECT_TRUE(m->sid().voices[0].freq == 0);
    }
    EXPECT_EQ(undocumented, 105u);
}

// ---------------------------------------------------------------------------
// Arithmetic and flags, as short routines.

constexpr std::uint16_t kRoutineAt = 0x1000;

// Runs `code` (which should end in RTS) as a routine at $1000 with P = $00.
std::unique_ptr<C64Machine> run(const std::vector<std::uint8_t>& code) {
    auto m = std::make_unique<C64Machine>();
    place(*m, kRoutineAt, code);
    EXPECT_TRUE(callRoutine(*m, kRoutineAt));
    return m;
}

struct FlagCase {
    const char* what;
    std::vector<std::uint8_t> code;
    std::uint8_t a;
    std::uint8_t p;
};

TEST(Arithmetic, SetsResultAndFlagsAsTheNmos6502InBinaryMode) {
    // clang-format off
    const FlagCase cases[] = {
        {"$80 + $01",                   {0xA9, 0x80, 0x18, 0x69, 0x01, 0x60},       0x81, kN},
        {"$7F + $01 overflows",         {0xA9, 0x7F, 0x18, 0x69, 0x01, 0x60},       0x80, kN | kV},
        {"$FF + $01 carries out",       {0xA9, 0xFF, 0x18, 0x69, 0x01, 0x60},       0x00, kZ | kC},
        {"$FF + $00 + carry",           {0xA9, 0xFF, 0x38, 0x69, 0x00, 0x60},       0x00, kZ | kC},
        {"$80 + $80",                   {0xA9, 0x80, 0x18, 0x69, 0x80, 0x60},       0x00, kZ | kC | kV},
        {"$00 - $01 borrows",           {0xA9, 0x00, 0x38, 0xE9, 0x01, 0x60},       0xFF, kN},
        {"$05 - $02 - borrow",          {0xA9, 0x05, 0x18, 0xE9, 0x02, 0x60},       0x02, kC},
        {"$80 - $01 overflows",         {0xA9, 0x80, 0x38, 0xE9, 0x01, 0x60},       0x7F, kC | kV},
        {"$42 - $42",                   {0xA9, 0x42, 0x38, 0xE9, 0x42, 0x60},       0x00, kZ | kC},
        // Decimal mode is not modelled: D changes nothing in ADC and SBC.
        {"$09 + $01 with D set",        {0xF8, 0xA9, 0x09, 0x18, 0x69, 0x01, 0x60}, 0x0A, kD},
        {"$10 - $01 with D set",        {0xF8, 0xA9, 0x10, 0x38, 0xE9, 0x01, 0x60}, 0x0F, kD | kC},
        {"ASL of $80",                  {0xA9, 0x80, 0x0A, 0x60},                   0x00, kC | kZ},
        {"LSR of $FF clears N",         {0xA9, 0xFF, 0x4A, 0x60},                   0x7F, kC},
        {"ROL moves carry in and out",  {0x38, 0xA9, 0x80, 0x2A, 0x60},             0x01, kC},
        {"ROR moves carry into bit 7",  {0x38, 0xA9, 0x00, 0x6A, 0x60},             0x80, kN},
        {"ROR of $01 without carry",    {0x18, 0xA9, 0x01, 0x6A, 0x60},             0x00, kZ | kC},
        {"INX from $FF wraps to zero",  {0xA2, 0xFF, 0xE8, 0x60},                   0x00, kZ},
        {"DEY from $00 wraps to $FF",   {0xA0, 0x00, 0x88, 0x60},                   0x00, kN},
        {"CMP below",                   {0xA9, 0x10, 0xC9, 0x20, 0x60},             0x10, kN},
        {"CMP above, unsigned",         {0xA9, 0xF0, 0xC9, 0x10, 0x60},             0xF0, kN | kC},
        {"CMP equal",                   {0xA9, 0x42, 0xC9, 0x42, 0x60},             0x42, kZ | kC},
        {"CPX against a larger value",  {0xA2, 0x01, 0xE0, 0x02, 0x60},             0x00, kN},
        // BIT: N and V from memory, Z from A AND memory.
        {"BIT $40 with A = $FF",        {0xA9, 0x40, 0x8D, 0x00, 0x20, 0xA9, 0xFF, 0x2C, 0x00, 0x20, 0x60},
                                                                                    0xFF, kV},
        // A pulled status byte is the only way to $10 and $20.
        {"PLP of $FF, PHP, PLA",        {0xA9, 0xFF, 0x48, 0x28, 0x08, 0x68, 0x60}, 0xFF, 0xFF & ~kZ},
        {"PHP at start pushes $00",     {0x08, 0x68, 0x60},                         0x00, kZ},
    };
    // clang-format on
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto m = run(c.code);
        EXPECT_EQ(m->cpu.A, c.a);
        EXPECT_EQ(m->cpu.P, c.p) << "P = " << hexByte(m->cpu.P);
    }
}

// ---------------------------------------------------------------------------
// Address arithmetic at the ends of memory and of zero page.

struct WrapCase {
    const char* what;
    std::uint16_t at;
    std::vector<std::uint8_t> code;
    Cpu6502State regs;  // PC is taken from `at`
    std::vector<Poke> memory;
    std::uint16_t pc;
    std::uint8_t value;  // what `reg` holds afterwards
    std::vector<Poke> stored;
    std::uint8_t Cpu6502State::*reg = &Cpu6502State::A;
};

TEST(OperandAddresses, WrapAtTheEndOfMemoryAndOfZeroPage) {
    // A load finds $5A at the right address; where a CPU that did not wrap
    // would look, it finds $A5.
    // clang-format off
    const WrapCase cases[] = {
        {"absolute operand split over $FFFF and $0000", 0xFFFE, {0xAD, 0x34, 0x12},
         {}, {{0x1234, 0x5A}}, 0x0001, 0x5A, {}},
        {"immediate operand at $0000", 0xFFFF, {0xA9, 0x5A}, {}, {}, 0x0001, 0x5A, {}},
        {"one-byte instruction at $FFFF", 0xFFFF, {0xEA}, {}, {}, 0x0000, 0x00, {}},
        {"zero page,X stays in zero page", 0x0800, {0xB5, 0xF0}, {0, 0x20, 0, 0, 0, 0},
         {{0x0010, 0x5A}, {0x0110, 0xA5}}, 0x0802, 0x5A, {}},
        {"zero page,Y stays in zero page", 0x0800, {0xB6, 0xF0}, {0, 0, 0x20, 0, 0, 0},
         {{0x0010, 0x5A}, {0x0110, 0xA5}}, 0x0802, 0x5A, {}, &Cpu6502State::X},
        {"(zp,X) index wraps in zero page", 0x0800, {0xA1, 0xF0}, {0, 0x20, 0, 0, 0, 0},
         {{0x0010, 0x34}, {0x0011, 0x12}, {0x0110, 0x78}, {0x1234, 0x5A}, {0x5678, 0xA5}},
         0x0802, 0x5A, {}},
        {"(zp,X) pointer at $FF takes its high byte from $00", 0x0800, {0xA1, 0xFE},
         {0, 0x01, 0, 0, 0, 0}, {{0x00FF, 0x34}, {0x0000, 0x12}, {0x0100, 0x56}, {0x1234, 0x5A},
         {0x5634, 0xA5}}, 0x0802, 0x5A, {}},
        {"(zp),Y pointer at $FF takes its high byte from $00", 0x0800, {0xB1, 0xFF}, {},
         {{0x00FF, 0x34}, {0x0000, 0x12}, {0x0100, 0x56}, {0x1234, 0x5A}, {0x5634, 0xA5}},
         0x0802, 0x5A, {}},
        {"(zp),Y sum wraps past $FFFF", 0x0800, {0xB1, 0x40}, {0, 0, 0x20, 0, 0, 0},
         {{0x0040, 0xF0}, {0x0041, 0xFF}, {0x0010, 0x5A}}, 0x0802, 0x5A, {}},
        {"absolute,X wraps past $FFFF", 0x0800, {0xBD, 0xF0, 0xFF}, {0, 0x20, 0, 0, 0, 0},
         {{0x0010, 0x5A}}, 0x0803, 0x5A, {}},
        {"absolute,Y wraps past $FFFF", 0x0800, {0xB9, 0xF0, 0xFF}, {0, 0, 0x20, 0, 0, 0},
         {{0x0010, 0x5A}}, 0x0803, 0x5A, {}},
        {"STA zero page,X stays in zero page", 0x0800, {0x95, 0xF0}, {0x5A, 0x20, 0, 0, 0, 0},
         {}, 0x0802, 0x5A, {{0x0010, 0x5A}}},
        {"STA (zp),Y wraps past $FFFF", 0x0800, {0x91, 0x40}, {0x5A, 0, 0x20, 0, 0, 0},
         {{0x0040, 0xF0}, {0x0041, 0xFF}}, 0x0802, 0x5A, {{0x0010, 0x5A}}},
        {"INC zero page,X stores back in zero page", 0x0800, {0xF6, 0xF0}, {0, 0x20, 0, 0, 0, 0},
         {{0x0010, 0x41}}, 0x0802, 0x00, {{0x0010, 0x42}}},
        {"INC absolute,X stores back past $FFFF", 0x0800, {0xFE, 0xF0, 0xFF}, {0, 0x20, 0, 0, 0, 0},
         {{0x0010, 0x41}}, 0x0803, 0x00, {{0x0010, 0x42}}},
        {"ASL absolute with its operand split over $FFFF", 0xFFFE, {0x0E, 0x10, 0x00}, {},
         {{0x0010, 0x21}}, 0x0001, 0x00, {{0x0010, 0x42}}},
        {"branch forward past $FFFF", 0xFFFC, {0xD0, 0x05}, {}, {}, 0x0003, 0x00, {}},
        {"branch back past $0000", 0x0002, {0xF0, 0xF0}, {0, 0, 0, 0, kZ, 0}, {}, 0xFFF4, 0x00, {}},
        {"JMP ($FFFF) takes its high byte from $0000", 0x0800, {0x6C, 0xFF, 0xFF}, {},
         {{0xFFFF, 0x34}, {0x0000, 0x12}, {0xFF00, 0x56}}, 0x1234, 0x00, {}},
        {"RTS of $FFFF lands on $0000", 0x0800, {0x60}, {0, 0, 0, 0xFD, 0, 0},
         {{0x01FE, 0xFF}, {0x01FF, 0xFF}}, 0x0000, 0x00, {}},
    };
    // clang-format on
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = std::make_unique<C64Machine>();
        poke(*m, c.memory);
        place(*m, c.at, c.code);
        m->cpu = c.regs;
        m->cpu.PC = c.at;
        Ram expected = m->ram;
        for (const Poke& s : c.stored) expected[s.address] = s.value;

        executeInstruction(*m);

        EXPECT_EQ(m->cpu.PC, c.pc);
        EXPECT_EQ(m->cpu.*c.reg, c.value);
        const auto changed = firstDifference(m->ram, expected);
        EXPECT_FALSE(changed) << "memory differs first at " << hexAddress(changed.value_or(0));
    }
}

TEST(OperandAddresses, JmpIndirectReadsThePointerAcrossAPage) {
    // The NMOS chip would take the high byte from $3000; this machine takes it
    // from $3100, the byte that really follows.
    auto m = std::make_unique<C64Machine>();
    place(*m, kRoutineAt, {0x6C, 0xFF, 0x30});
    poke(*m, {{0x30FF, 0x34}, {0x3100, 0x12}, {0x3000, 0x56}});
    m->cpu.PC = kRoutineAt;
    executeInstruction(*m);
    EXPECT_EQ(m->cpu.PC, 0x1234);
}

// ---------------------------------------------------------------------------
// Stores reach the SID shadow.

TEST(SidStores, AStoreIntoTheWindowReachesTheShadow) {
    // STA $D400 ; RTS, called with A = $42.
    auto m = std::make_unique<C64Machine>();
    place(*m, kRoutineAt, {0x8D, 0x00, 0xD4, 0x60});
    ASSERT_TRUE(callRoutine(*m, kRoutineAt, 0x42));
    EXPECT_EQ(m->sid().voices[0].freq, 0x0042);

    // STX $D7E7 (a mirror of register 7), and STA ($40),Y with the pointer at
    // $D40E and Y = 1: voice 3's frequency high byte.
    place(*m, kRoutineAt, {0x8E, 0xE7, 0xD7, 0x91, 0x40, 0x60});
    poke(*m, {{0x0040, 0x0E}, {0x0041, 0xD4}});
    ASSERT_TRUE(callRoutine(*m, kRoutineAt, 0x56, 0x34, 0x01));
    EXPECT_EQ(m->sid().voices[1].freq, 0x0034);
    EXPECT_EQ(m->sid().voices[2].freq, 0x5600);
}

struct RmwCase {
    const char* what;
    std::vector<std::uint8_t> instruction;
    std::uint16_t address;
    std::uint8_t result;
};

TEST(SidStores, ReadModifyWriteStoresTheNewValueOnce) {
    // LDA #$81 ; STA $D401 ; LDX #$20 ; <instruction> ; RTS. P has C clear
    // when the instruction runs.
    const RmwCase cases[] = {
        {"INC $D401", {0xEE, 0x01, 0xD4}, 0xD401, 0x82},
        {"DEC $D401", {0xCE, 0x01, 0xD4}, 0xD401, 0x80},
        {"ASL $D401", {0x0E, 0x01, 0xD4}, 0xD401, 0x02},
        {"LSR $D401", {0x4E, 0x01, 0xD4}, 0xD401, 0x40},
        {"ROL $D401", {0x2E, 0x01, 0xD4}, 0xD401, 0x02},
        {"ROR $D401", {0x6E, 0x01, 0xD4}, 0xD401, 0x40},
        // Indexed from below the window into it, and into a mirror whose
        // RAM byte was never written (0, so DEC gives $FF).
        {"INC $D3E1,X", {0xFE, 0xE1, 0xD3}, 0xD401, 0x82},
        {"DEC $D7C1,X", {0xDE, 0xC1, 0xD7}, 0xD7E1, 0xFF},
    };
    for (const RmwCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = std::make_unique<C64Machine>();
        std::vector<std::uint8_t> code = {0xA9, 0x81, 0x8D, 0x01, 0xD4, 0xA2, 0x20};
        code.insert(code.end(), c.instruction.begin(), c.instruction.end());
        code.push_back(0x60);
        place(*m, kRoutineAt, code);
        ASSERT_TRUE(callRoutine(*m, kRoutineAt));
        EXPECT_EQ(m->sid().voices[0].freq, c.result << 8);
        EXPECT_EQ(m->ram[c.address], c.result);
    }
}

// ---------------------------------------------------------------------------
// The call driver.

struct EndCase {
    const char* what;
    std::vector<std::uint8_t> code;
    std::uint16_t pc;
    std::uint8_t marker;  // what the routine leaves at $2000
};

TEST(CallRoutine, EndsWhenTheRoutineLeaves) {
    // clang-format off
    const EndCase cases[] = {
        {"RTS at once", {0x60}, 0x0001, 0},
        {"RTI, which returns like RTS", {0xEE, 0x00, 0x20, 0x40}, 0x0001, 1},
        {"BRK", {0xEE, 0x00, 0x20, 0x00, 0xEE, 0x00, 0x20}, 0x0000, 1},
        {"JMP $0000", {0xEE, 0x00, 0x20, 0x4C, 0x00, 0x00}, 0x0000, 1},
        {"JMP $0001", {0xEE, 0x00, 0x20, 0x4C, 0x01, 0x00}, 0x0001, 1},
        // Zeroed RAM is a run of BRKs.
        {"running off the end into zero RAM", {0xEE, 0x00, 0x20}, 0x0000, 1},
        // JSR $1007 ; INC $2000 ; RTS ; (at $1007) INC $2000 ; RTS
        {"a subroutine and back", {0x20, 0x07, 0x10, 0xEE, 0x00, 0x20, 0x60, 0xEE, 0x00, 0x20, 0x60},
         0x0001, 2},
    };
    // clang-format on
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = std::make_unique<C64Machine>();
        place(*m, kRoutineAt, c.code);
        // Stale stack bytes from an earlier call must not matter.
        poke(*m, {{0x01FE, 0x34}, {0x01FF, 0x12}});
        EXPECT_TRUE(callRoutine(*m, kRoutineAt));
        EXPECT_EQ(m->cpu.PC, c.pc);
        EXPECT_EQ(m->ram[0x2000], c.marker);
    }
}

TEST(CallRoutine, StartsEveryCallFromFreshRegisters) {
    auto m = std::make_unique<C64Machine>();
    // $1100: SED ; SEC ; LDA #$FF ; TAX ; TAY ; RTS leaves everything set.
    place(*m, 0x1100, {0xF8, 0x38, 0xA9, 0xFF, 0xAA, 0xA8, 0x60});
    // $1000: STA $2002 ; STX $2003 ; STY $2004 ; PHP ; PLA ; STA $2000 ;
    //        TSX ; STX $2001 ; RTS
    place(*m, kRoutineAt,
          {0x8D, 0x02, 0x20, 0x8E, 0x03, 0x20, 0x8C, 0x04, 0x20, 0x08, 0x68, 0x8D, 0x00, 0x20, 0xBA,
           0x8E, 0x01, 0x20, 0x60});
    ASSERT_TRUE(callRoutine(*m, 0x1100));
    ASSERT_TRUE(callRoutine(*m, kRoutineAt, 0x42, 0x43, 0x44));

    EXPECT_EQ(m->ram[0x2000], 0x00);  // P
    EXPECT_EQ(m->ram[0x2001], 0xFD);  // S, below the two zero bytes of the return address
    EXPECT_EQ(m->ram[0x2002], 0x42);
    EXPECT_EQ(m->ram[0x2003], 0x43);
    EXPECT_EQ(m->ram[0x2004], 0x44);
    EXPECT_EQ(m->ram[0x01FF], 0x00);
    EXPECT_EQ(m->ram[0x01FE], 0x00);
}

TEST(CallRoutine, ACallToZeroOrOneRunsNothing) {
    // A tune with no play routine has play address 0.
    for (const std::uint16_t address : {std::uint16_t{0x0000}, std::uint16_t{0x0001}}) {
        auto m = std::make_unique<C64Machine>();
        place(*m, 0x0000, {0xE6, 0x10, 0xE6, 0x10});  // INC $10 twice, if anything ran
        EXPECT_TRUE(callRoutine(*m, address, 0, 0, 0, 0));
        EXPECT_EQ(m->ram[0x0010], 0x00);
        EXPECT_EQ(m->cpu.PC, address);
    }
}

TEST(CallRoutine, StopsWhenTheBudgetIsSpentAndKeepsWhatWasWritten) {
    // loop: INC $D400 ; JMP loop. Seven instructions are four INCs.
    auto m = std::make_unique<C64Machine>();
    place(*m, kRoutineAt, {0xEE, 0x00, 0xD4, 0x4C, 0x00, 0x10});
    EXPECT_FALSE(callRoutine(*m, kRoutineAt, 0, 0, 0, 7));
    EXPECT_EQ(m->ram[0xD400], 4);
    EXPECT_EQ(m->sid().voices[0].freq, 4);
    EXPECT_EQ(m->cpu.PC, 0x1003);

    // A branch to itself never returns either.
    place(*m, kRoutineAt, {0xD0, 0xFE});
    EXPECT_FALSE(callRoutine(*m, kRoutineAt, 0x01, 0, 0, 1000));
}

TEST(CallRoutine, ABudgetOfExactlyTheRoutinesLengthIsEnough) {
    // LDA #$01 ; STA $D400 ; RTS is three instructions.
    auto m = std::make_unique<C64Machine>();
    place(*m, kRoutineAt, {0xA9, 0x01, 0x8D, 0x00, 0xD4, 0x60});
    EXPECT_TRUE(callRoutine(*m, kRoutineAt, 0, 0, 0, 3));
    EXPECT_FALSE(callRoutine(*m, kRoutineAt, 0, 0, 0, 2));
    EXPECT_EQ(m->sid().voices[0].freq, 1);
}

// A routine waiting for something this machine never changes (a raster
// line, a CIA timer, a flag an interrupt would set) is stopped once it is seen
// to go round the same loop: it ends as a run of its whole budget would, with
// the same RAM, registers, SID shadow and counts, but with only a little of
// the budget run.
struct EndlessWait {
    const char* what;
    std::vector<std::uint8_t> code;
};

// clang-format off
const EndlessWait kEndlessWaits[] = {
    // wait: LDA $D012 ; CMP #$FF ; BNE wait
    {"a raster line", {0xAD, 0x12, 0xD0, 0xC9, 0xFF, 0xD0, 0xF9}},
    // wait: INC $F0 ; LDA $D012 ; BPL wait: a frame counter goes round too.
    {"a raster line, counting", {0xE6, 0xF0, 0xAD, 0x12, 0xD0, 0x10, 0xF9}},
    // wait: LDA $DC0D ; AND #$01 ; BEQ wait
    {"CIA 1's timer A", {0xAD, 0x0D, 0xDC, 0x29, 0x01, 0xF0, 0xF9}},
    // LDX #0 ; wait: INX ; LDA $DD06 ; CMP #$80 ; BCC wait
    {"CIA 2's timer B, counting in X",
     {0xA2, 0x00, 0xE8, 0xAD, 0x06, 0xDD, 0xC9, 0x80, 0x90, 0xF8}},
    // loop: LDA $F8 ; BEQ loop: a flag only an interrupt would set.
    {"a flag", {0xA5, 0xF8, 0xF0, 0xFC}},
    // loop: LDA #$11 ; STA $D404 ; LDA #$10 ; STA $D404 ; PHA ; JMP loop: the
    // gate goes on and off, and the stack saturates at its end.
    {"a gate beat", {0xA9, 0x11, 0x8D, 0x04, 0xD4, 0xA9, 0x10, 0x8D, 0x04, 0xD4, 0x48, 0x4C,
                     0x00, 0x10}},
};
// clang-format on

// The routine at kRoutineAt, one instruction at a time, for `budget`
// instructions at most: whether it returned.
bool steppedCall(C64Machine& m, std::uint64_t budget) {
    m.cpu = Cpu6502State{0, 0, 0, 0xFF, 0x00, kRoutineAt};
    m.push(0x00);
    m.push(0x00);
    for (std::uint64_t i = 0; i < budget && m.cpu.PC > 0x0001; ++i) executeInstruction(m);
    return m.cpu.PC <= 0x0001;
}

TEST(CallRoutine, AWaitNothingCanEndIsStoppedEarlyAndEndsAsItsWholeBudgetWould) {
    for (const EndlessWait& wait : kEndlessWaits) {
        SCOPED_TRACE(wait.what);
        auto m = std::make_unique<C64Machine>();
        place(*m, kRoutineAt, wait.code);
        const CallOutcome outcome = runRoutine(*m, kRoutineAt);
        EXPECT_FALSE(outcome.returned);
        EXPECT_LE(outcome.interpreted, 1'000'000u);

        // A budget that ends inside a round of the loop, against every
        // instruction run.
        const std::uint64_t budget = 1'234'567;
        auto fast = std::make_unique<C64Machine>();
        auto stepped = std::make_unique<C64Machine>();
        place(*fast, kRoutineAt, wait.code);
        place(*stepped, kRoutineAt, wait.code);
        const CallOutcome short_ = runRoutine(*fast, kRoutineAt, 0, 0, 0, budget);
        EXPECT_FALSE(steppedCall(*stepped, budget));
        EXPECT_FALSE(short_.returned);
        EXPECT_LT(short_.interpreted, budget / 4);
        expectSameMachine(*fast, *stepped);
    }
}

// Music drivers patch their own code: an operand rewritten each round of a
// loop, a routine copied into RAM and run there (and patched between two
// runs), an opcode rewritten just ahead of the instruction that stores it.
struct PatchingCode {
    const char* what;
    std::vector<std::uint8_t> code;     // at kRoutineAt
    std::vector<std::uint8_t> payload;  // at $1100
};

// clang-format off
const PatchingCode kPatchingCode[] = {
    {"an operand patched in a loop", {
        0xA2, 0x08,        // $1000       LDX #8
        0xA9, 0x00,        // $1002 loop: LDA #$00   (operand rewritten below)
        0x8D, 0x00, 0xD4,  // $1004       STA $D400
        0x8A,              // $1007       TXA
        0x0A,              // $1008       ASL A
        0x8D, 0x03, 0x10,  // $1009       STA $1003
        0xEE, 0x01, 0xD4,  // $100C       INC $D401
        0xCA,              // $100F       DEX
        0xD0, 0xF0,        // $1010       BNE loop
        0x60,              // $1012       RTS
    }, {}},
    {"a routine copied into RAM, run, patched and run again", {
        0xA2, 0x06,        // $1000       LDX #6
        0xBD, 0x00, 0x11,  // $1002 copy: LDA $1100,X
        0x9D, 0x00, 0xC0,  // $1005       STA $C000,X
        0xCA,              // $1008       DEX
        0x10, 0xF7,        // $1009       BPL copy
        0x20, 0x00, 0xC0,  // $100B       JSR $C000
        0xA9, 0x40,        // $100E       LDA #$40
        0x8D, 0x01, 0xC0,  // $1010       STA $C001
        0x20, 0x00, 0xC0,  // $1013       JSR $C000
        0x60,              // $1016       RTS
    }, {
        0xA9, 0x41,        // $C000 LDA #$41
        0x8D, 0x04, 0xD4,  // $C002 STA $D404: the gate on, then off
        0xE8,              // $C005 INX
        0x60,              // $C006 RTS
    }},
    {"an opcode rewritten just ahead", {
        0xA9, 0xE8,        // $1000 LDA #$E8 (INX)
        0x8D, 0x05, 0x10,  // $1002 STA $1005
        0xEA,              // $1005 NOP, run as INX
        0x8D, 0x0A, 0x10,  // $1006 STA $100A
        0xEA,              // $1009 NOP
        0x00,              // $100A BRK, run as INX
        0x60,              // $100B RTS
    }, {}},
};
// clang-format on

TEST(CallRoutine, CodeThatPatchesItselfRunsAsEveryInstructionSteppedOneByOne) {
    for (const PatchingCode& c : kPatchingCode) {
        // Budgets that end before, inside and after the patches.
        for (const std::uint64_t budget : {1u, 2u, 3u, 5u, 9u, 17u, 40u, 1000u}) {
            SCOPED_TRACE(std::string(c.what) + ", budget " + std::to_string(budget));
            auto fast = std::make_unique<C64Machine>();
            auto stepped = std::make_unique<C64Machine>();
            for (C64Machine* m : {fast.get(), stepped.get()}) {
                place(*m, kRoutineAt, c.code);
                place(*m, 0x1100, c.payload);
            }
            const CallOutcome outcome = runRoutine(*fast, kRoutineAt, 0, 0, 0, budget);
            EXPECT_EQ(outcome.returned, steppedCall(*stepped, budget));
            expectSameMachine(*fast, *stepped);
        }
    }
    // What the patches did, run to the end.
    auto m = std::make_unique<C64Machine>();
    place(*m, kRoutineAt, kPatchingCode[0].code);
    ASSERT_TRUE(callRoutine(*m, kRoutineAt));
    EXPECT_EQ(m->ram[0x1003], 0x02);             // the last round's TXA ; ASL A
    EXPECT_EQ(m->sid().voices[0].freq, 0x0804);  // LDA #$04 stored; $D401 counted up 8 times
    m = std::make_unique<C64Machine>();
    place(*m, kRoutineAt, kPatchingCode[1].code);
    place(*m, 0x1100, kPatchingCode[1].payload);
    ASSERT_TRUE(callRoutine(*m, kRoutineAt));
    EXPECT_EQ(m->gateEvents()[0], kGateSwitchedOn | kGateSwitchedOff);
    EXPECT_EQ(m->cpu.X, 0x01);  // $FF after the copy, and two INX
    m = std::make_unique<C64Machine>();
    place(*m, kRoutineAt, kPatchingCode[2].code);
    ASSERT_TRUE(callRoutine(*m, kRoutineAt));
    EXPECT_EQ(m->cpu.X, 0x02);
    EXPECT_EQ(m->deviations.brk.count, 0u);
}

TEST(CallRoutine, ALongRoutineThatReturnsRunsToItsEnd) {
    // A table builder's shape: three nested count-downs, 15,030,105
    // instructions, the outer count in memory, and then RTS.
    const std::vector<std::uint8_t> code = {
        0xA9, 0x72, 0x85, 0xF0,  // $1000 LDA #114 ; STA $F0
        0xA2, 0x00,              // $1004 outer: LDX #0
        0xA0, 0x00,              // $1006 mid: LDY #0
        0x88, 0xD0, 0xFD,        // $1008 inner: DEY ; BNE inner
        0xCA, 0xD0, 0xF8,        // $100B DEX ; BNE mid
        0xC6, 0xF0, 0xD0, 0xF2,  // $100E DEC $F0 ; BNE outer
        0x60,                    // $1012 RTS
    };
    auto m = std::make_unique<C64Machine>();
    place(*m, kRoutineAt, code);
    const CallOutcome outcome = runRoutine(*m, kRoutineAt);
    EXPECT_TRUE(outcome.returned);
    EXPECT_EQ(outcome.interpreted, 15'030'105u);
    EXPECT_EQ(m->ram[0xF0], 0x00);

    // One instruction short of its end, it is stopped there.
    const CallOutcome cut = runRoutine(*m, kRoutineAt, 0, 0, 0, 15'030'104);
    EXPECT_FALSE(cut.returned);
    EXPECT_EQ(cut.interpreted, 15'030'104u);
    EXPECT_EQ(m->cpu.PC, 0x1012);
}

// ---------------------------------------------------------------------------
// What a tune does that this machine leaves out is counted.

struct DeviationCase {
    const char* what;
    std::vector<std::uint8_t> code;
    DeviationCount ModelDeviations::*counter;  // nullptr: nothing is counted
    std::uint32_t count;
    std::uint16_t firstAt;
};

TEST(ModelDeviations, AreCountedWithTheAddressOfTheFirst) {
    using D = ModelDeviations;
    // clang-format off
    const DeviationCase cases[] = {
        {"undocumented opcodes", {0xEA, 0x1A, 0x02, 0x60}, &D::undocumentedOpcodes, 2, 0x1001},
        {"ADC with D set", {0xF8, 0x69, 0x01, 0x69, 0x01, 0x60}, &D::decimalArithmetic, 2, 0x1001},
        {"SBC with D set", {0xEA, 0xF8, 0x38, 0xE9, 0x01, 0x60}, &D::decimalArithmetic, 1, 0x1003},
        {"BRK", {0xEA, 0x00}, &D::brk, 1, 0x1001},
        {"running into zero RAM", {0xEA}, &D::brk, 1, 0x1001},
        {"a read of the VIC", {0xAD, 0x12, 0xD0, 0x60}, &D::chipReads, 1, 0x1000},
        {"a read of CIA 1", {0xEA, 0xAD, 0x0D, 0xDC, 0x60}, &D::chipReads, 1, 0x1001},
        {"INC on CIA 2", {0xEE, 0x0D, 0xDD, 0x60}, &D::chipReads, 1, 0x1000},
        {"the last VIC byte, by index", {0xA2, 0xFF, 0xBD, 0x00, 0xD3, 0x60}, &D::chipReads, 1, 0x1002},
        // LDX #$00 ; TXS ; PHA ; RTS: the push finds the stack full.
        {"a push at S = $00", {0xA2, 0x00, 0x9A, 0x48, 0x60}, &D::stackLimit, 1, 0x1003},
        // Three pulls where two bytes were pushed.
        {"a pull at S = $FF", {0x68, 0x68, 0x68, 0xEA, 0x60}, &D::stackLimit, 3, 0x1002},
        {"SID reads are the tune's own writes", {0xAD, 0x1B, 0xD4, 0xAD, 0x00, 0xD4, 0x60}, nullptr, 0, 0},
        {"colour RAM and I/O 1 are RAM", {0xAD, 0x00, 0xD8, 0xAD, 0x00, 0xDE, 0x60}, nullptr, 0, 0},
        {"writes to the VIC", {0x8D, 0x20, 0xD0, 0x8D, 0x0D, 0xDC, 0x60}, nullptr, 0, 0},
        {"binary arithmetic", {0x69, 0x01, 0xE9, 0x01, 0x60}, nullptr, 0, 0},
    };
    // clang-format on
    for (const DeviationCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = std::make_unique<C64Machine>();
        place(*m, kRoutineAt, c.code);
        EXPECT_TRUE(callRoutine(*m, kRoutineAt));
        if (!c.counter) {
            EXPECT_FALSE(m->deviations.any());
            continue;
        }
        EXPECT_TRUE(m->deviations.any());
        const DeviationCount& counted = m->deviations.*c.counter;
        EXPECT_EQ(counted.count, c.count);
        EXPECT_EQ(counted.firstAt, c.firstAt);
    }
}

TEST(ModelDeviations, NameTheUndocumentedOpcodesAndTheFirstChipAddress) {
    auto m = std::make_unique<C64Machine>();
    // NOP-like $1A, $02, $1A again ; LDA $DC01 ; LDA $D011 ; RTS
    place(*m, kRoutineAt, {0x1A, 0x02, 0x1A, 0xAD, 0x01, 0xDC, 0xAD, 0x11, 0xD0, 0x60});
    ASSERT_TRUE(callRoutine(*m, kRoutineAt));
    const ModelDeviations& d = m->deviations;
    EXPECT_EQ(d.undocumentedOpcodes.count, 3u);
    EXPECT_EQ(d.firstUndocumentedOpcode, 0x1A);
    EXPECT_EQ(d.undocumentedSeen.count(), 2u);
    EXPECT_TRUE(d.undocumentedSeen.test(0x1A));
    EXPECT_TRUE(d.undocumentedSeen.test(0x02));
    EXPECT_EQ(d.chipReads.count, 2u);
    EXPECT_EQ(d.firstChipReadAddress, 0xDC01);
    EXPECT_EQ(d.chipReads.firstAt, 0x1003);
}

}  // namespace
}  // namespace corvane
