// The interpreter's handlers, shared by the files that build them: each
// place in a round of the handler tables is built in a file of its own
// (cpu6502_place.cpp.in), so that they compile side by side, and the
// careful form and the call driver in cpu6502.cpp. Internal to the
// emulation library.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "emulation/c64_machine.h"
#include "emulation/cpu6502.h"

namespace corvane::cpu6502_detail {

using Op = Operation;
using Mode = AddressingMode;

struct DocumentedOpcode {
    std::uint8_t opcode;
    Op operation;
    Mode mode;
};

// The documented NMOS 6502 matrix, one row per opcode.
// clang-format off
inline constexpr DocumentedOpcode kDocumented[] = {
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

// The same tables as kOperationTable and kAddressingModeTable, as constant
// expressions in every file that builds handlers: each opcode's handler is
// built from its row, its mode and its operation known when it is compiled.
inline constexpr std::array<Operation, 256> kOperations = buildOperationTable();
inline constexpr std::array<AddressingMode, 256> kModes = buildAddressingModeTable();

// A few steps below are written in x86-64 assembly, where they take fewer
// host instructions than the compiler makes of the same C++; elsewhere, or
// with CORVANE_NO_ASM defined (to test the portable form), they are C++.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(CORVANE_NO_ASM)
#define CORVANE_X86_64_ASM 1
#else
#define CORVANE_X86_64_ASM 0
#endif

// The status register while a run lasts, held apart so that the common
// updates are plain stores. Z and N come from `zn`: Z is set when its low byte
// is 0, N when bit 7 or bit 8 is, so a result byte sets both at once and any
// pair of the two can still be held. C is on its own, V is set when `v` is
// not 0; I, D and bits 4 and 5 (which only a pulled byte sets) stay in place.
struct Status {
    std::size_t zn;  // a full host word: a result is stored as the register holds it
    bool carry;
    std::uint8_t v;
    std::uint8_t others;

    static Status of(std::uint8_t p) {
        if (p == 0) return {0x001, false, 0, 0};  // as every call starts
        const unsigned zero = (p & kFlagZ) ? 0x000 : 0x001;
        const unsigned negative = (p & kFlagN) ? 0x100 : 0x000;
        return {std::size_t{zero | negative}, (p & kFlagC) != 0,
                static_cast<std::uint8_t>(p & kFlagV),
                static_cast<std::uint8_t>(p & ~(kFlagC | kFlagZ | kFlagV | kFlagN))};
    }

    bool zero() const { return (zn & 0xFF) == 0; }
    bool negative() const { return (zn & 0x180) != 0; }
    bool overflow() const { return v != 0; }

    std::uint8_t byte() const {
        return static_cast<std::uint8_t>(others | (carry ? kFlagC : 0) |
                                         zeroNegative()[zn & 0x1FF] | (overflow() ? kFlagV : 0));
    }

    // Z and N by `zn`, which is below $200: the status byte is put together
    // once a call, and this takes it fewer host instructions than the tests.
    static const std::array<std::uint8_t, 0x200>& zeroNegative() {
        static constexpr std::array<std::uint8_t, 0x200> table = [] {
            std::array<std::uint8_t, 0x200> t{};
            for (std::size_t i = 0; i < t.size(); ++i) {
                t[i] = static_cast<std::uint8_t>(((i & 0xFF) == 0 ? kFlagZ : 0) |
                                                 ((i & 0x180) != 0 ? kFlagN : 0));
            }
            return t;
        }();
        return table;
    }
};

// What a run keeps in memory. A, X, Y and PC travel from handler to handler
// as arguments, in host registers, and so does the machine, whose RAM every
// handler reads; S is current in `cpu` (its A, X, Y and PC are filled in
// whenever a chain of handlers stops), and P is in `status`.
struct Run {
    Cpu6502State cpu;
    Status status;
    // What the running chain may still run: in rounds of the handler tables
    // (see kRounds) while the short handlers run it, in instructions while a
    // careful one runs and once the chain stops. In memory, where it costs a
    // handler the same as in a host register, so that one more register is
    // free for the instruction.
    unsigned left = 0;
    // The place in its round of an instruction handed to the careful form,
    // which first counts `left` in instructions from it.
    unsigned place = 0;
};

// Each opcode's handler runs its instruction and then, while the run goes on,
// hands over to the next instruction's handler as its last act, so that each
// handler ends in a jump of its own to the next one, which the host CPU can
// predict from where it stands. `Run::left` counts what the chain may still run; a
// chain is never longer than kChainLength, so that the stack stays shallow
// where a compiler does not turn the hand-over into a jump (without
// optimisation).
// The registers travel as full host words, so that neither indexing RAM nor
// handing them on needs a widening: PC is below $10000, A, X and Y below $100.
using Word = std::size_t;
using Handler = void (*)(C64Machine& m, Run&, Word pc, Word a, Word x, Word y);
inline constexpr unsigned kChainLength = 1024;

// The handlers come in kRounds tables, one for each place in a round of
// that many instructions; each hands over to the next table's handler, and
// only the last table's count the round. So a chain counts its budget once
// every kRounds instructions, and still stops after exactly the instruction
// it was given: it starts at the table that makes its last instruction the
// last of a round.
inline constexpr unsigned kRounds = C64Machine::kHandlerTables;
inline constexpr unsigned kLastPlace = kRounds - 1;

// Starts `instructions` in rounds: `left` becomes the rounds, and the place
// returned is where the first instruction stands, so that the last one is a
// round's last.
inline unsigned enterRounds(Run& run, unsigned instructions) {
    const unsigned place = (kRounds - instructions % kRounds) % kRounds;
    run.left = (instructions + place) / kRounds;
    return place;
}

// The machine's copy of the handler tables, which a handler reaches from
// the machine it holds, without the address of a table.
inline Handler handlerAt(const C64Machine& m, unsigned place, std::uint8_t opcode) {
    return reinterpret_cast<Handler>(m.opcodeHandlers[place * 256 + opcode]);
}

template <std::uint8_t Opcode, unsigned Place>
void handle(C64Machine& m, Run& run, Word pc, Word a, Word x, Word y);

template <std::uint8_t Opcode>
void handleCarefully(C64Machine& m, Run& run, Word pc, Word a, Word x, Word y);

// Hands the instruction at its place in a round to the careful form.
template <std::uint8_t Opcode, unsigned Place>
void handToCareful(C64Machine& m, Run& run, Word pc, Word a, Word x, Word y) {
    run.place = Place;
    handleCarefully<Opcode>(m, run, pc, a, x, y);
}

// An undocumented opcode or BRK always goes to the careful form, so its
// place in a round needs no short handler of its own.
template <std::uint8_t Opcode, unsigned Place>
constexpr Handler shortHandler() {
    constexpr Op op = kOperations[Opcode];
    if constexpr (op == Op::Illegal || op == Op::BRK) {
        return &handToCareful<Opcode, Place>;
    } else {
        return &handle<Opcode, Place>;
    }
}

template <unsigned Place, std::size_t... Opcodes>
constexpr std::array<Handler, 256> handlerTable(std::index_sequence<Opcodes...>) {
    return {shortHandler<static_cast<std::uint8_t>(Opcodes), Place>()...};
}

// The short handlers of one place in a round, built in a file of their own.
template <unsigned Place>
const std::array<Handler, 256>& shortHandlers();

constexpr bool adds(Operation operation) { return operation == Op::ADC || operation == Op::SBC; }

// With D set the machine's tables hand ADC and SBC to their careful form
// (see cpu6502.cpp).
void useDecimalHandlers(C64Machine& m, bool decimal);

// The tables after D has been set to `decimal`, wherever it may change.
inline void followDecimalFlag(C64Machine& m, bool decimal) {
    if (m.decimalHandlers != decimal) [[unlikely]] {
        useDecimalHandlers(m, decimal);
    }
}

// A chain starts, and a jump hands over, only where the chain's instructions
// still to run cannot reach the end of memory, each at most three bytes
// long: PC + 3 x left stays at or below $FFFF. An instruction that steps over
// its operand keeps that true, so its handler needs no look at PC at all.
constexpr Word chainRoom(Word pc) { return (0xFFFF - pc) / 3; }

// Where a jump lands at or below this, the longest chain has room.
inline constexpr Word kChainRoomAlways = 0xFFFF - 3 * kChainLength;
static_assert(chainRoom(kChainRoomAlways) >= kChainLength);

constexpr bool branches(Operation operation) {
    switch (operation) {
        case Op::BCC:
        case Op::BCS:
        case Op::BEQ:
        case Op::BMI:
        case Op::BNE:
        case Op::BPL:
        case Op::BVC:
        case Op::BVS: return true;
        default: return false;
    }
}

// Whether an operation sets PC other than by stepping over its operand.
constexpr bool jumps(Operation operation) {
    if (branches(operation)) return true;
    switch (operation) {
        case Op::BRK:
        case Op::JMP:
        case Op::JSR:
        case Op::RTI:
        case Op::RTS: return true;
        default: return false;
    }
}

// Whether an instruction has an operand in memory, at the address its mode
// forms. JMP and JSR take their operand bytes as the new PC instead.
constexpr bool hasDataAddress(Operation operation, AddressingMode mode) {
    switch (mode) {
        case Mode::Implied:
        case Mode::Accumulator:
        case Mode::Immediate:
        case Mode::Relative:
        case Mode::Indirect: return false;
        default: return operation != Op::JMP && operation != Op::JSR;
    }
}

constexpr bool storesOnly(Operation operation) {
    return operation == Op::STA || operation == Op::STX || operation == Op::STY;
}

// One instruction, as its handler sees it: the registers that travel are
// locals, so that the compiler keeps them in host registers. The operand
// steps read like the CPU's own: fetch bytes at PC, form an address, read or
// store.
//
// Every instruction has two forms. The careful form wraps PC from $FFFF to
// $0000 and counts what the machine leaves out. The short form runs where
// neither can come up: away from the end of memory, with no data read from
// the I/O area at $D000-$DFFF, no decimal arithmetic, no stack access at an
// end of the stack, and never for BRK or an undocumented opcode (which have
// no short form: see shortHandler). Before it
// changes anything it checks that, and hands the instruction to the careful
// form when it does not hold. Both forms run the same code; in the short form
// the compiler sees those checks already answered and drops them.
template <bool Careful, unsigned Place>
class Interpreter {
  public:
    Interpreter(Run& run, Word pc, Word a, Word x, Word y, C64Machine& m)
        : m_(m), run_(run), status_(run.status), pc_(pc), a_(a), x_(x), y_(y) {}

    // False when the short form leaves the instruction, untouched, to the
    // careful one.
    template <std::uint8_t Opcode>
    [[gnu::always_inline]] bool execute();

    // Hands over to the next instruction, or ends the chain with the
    // registers back in the run.
    template <std::uint8_t Opcode>
    [[gnu::always_inline]] void next() {
        // Where PC went elsewhere than past the operand (a branch not taken
        // steps over it), the chain goes on only from above $0001 and with
        // room for what it has still to run. A branch hands over from two
        // places, so that neither looks at whether it was taken.
        constexpr Op op = kOperations[Opcode];
        if constexpr (branches(op)) {
            if (branchTaken_) return handOver<true>();
            pc_ = step(fetched_);
            return handOver<Careful>();
        }
        if constexpr (!jumps(op)) pc_ = step(fetched_);
        constexpr bool jumped = Careful || jumps(op);
        return handOver<jumped>();
    }

    template <bool Jumped>
    [[gnu::always_inline]] void handOver() {
        if constexpr (Careful) {
            if (--run_.left == 0) return save();
            // As a chain starts: with room for what is left, and at the place
            // in a round that makes its last instruction a round's last.
            if (!hasRoom()) return save();
            const unsigned place = enterRounds(run_, run_.left);
            return handlerAt(m_, place, m_.ram[pc_])(m_, run_, pc_, a_, x_, y_);
        }
        if constexpr (Place == kLastPlace) {
            if (--run_.left == 0) [[unlikely]]
                return save();
        }
        if (Jumped && !hasRoom()) [[unlikely]]
            return save();
        // PC is settled in its register before the next opcode is read at
        // it, so that the compiler neither reads the opcode from the old PC
        // and an offset nor then copies the new PC across for the jump.
        asm("" : "+r"(pc_));
        return handlerAt(m_, (Place + 1) % kRounds, m_.ram[pc_])(m_, run_, pc_, a_, x_, y_);
    }

    // Whether the chain may go on from PC with `left` instructions still to
    // run, each at most three bytes long, before the end of memory; never
    // from $0000 or $0001, where a routine has returned. Below
    // kChainRoomAlways every chain has room; only above it is the room
    // worked out. ($0000 and $0001 come out of PC - 2 far above $FFFF.)
    [[gnu::always_inline]] bool hasRoom() const {
        const Word from = pc_ - 2;
        if (from <= kChainRoomAlways - 2) [[likely]]
            return true;
        // What is left is read only here, so that the compiler does not
        // read it on the way in, where the common path has no use for it.
        asm("" ::: "memory");
        return pc_ > 0x0001 && pc_ + 3 * stillToRun() <= 0xFFFF;
    }

    // The instructions the chain may run after this one: the rest of this
    // round and the rounds still left (the last place has counted its own).
    Word stillToRun() const {
        const Word rounds = run_.left;
        if (Careful) return rounds;  // counted in instructions
        return Place == kLastPlace ? kRounds * rounds : kRounds * rounds - Place - 1;
    }

    void save() {
        if (!Careful) run_.left = static_cast<unsigned>(stillToRun());
        run_.cpu.A = a_;
        run_.cpu.X = x_;
        run_.cpu.Y = y_;
        run_.cpu.PC = pc_;
    }

  private:
    Word step(Word bytes) const { return Careful ? (pc_ + bytes) & 0xFFFF : pc_ + bytes; }

    // The operand bytes are read where they lie behind the opcode; PC itself
    // moves past them once, as the instruction hands over, so that it stays
    // in the host register it came in.
    std::uint8_t fetch() {
        const std::uint8_t byte = m_.ram[step(fetched_)];
        ++fetched_;
        return byte;
    }

    // Both operand bytes in one read where the host is little-endian like the
    // 6502, unless they wrap from $FFFF to $0000.
    std::uint16_t fetchWord() {
        const Word from = step(fetched_);
        if (std::endian::native == std::endian::little && (!Careful || from != 0xFFFF)) [[likely]] {
            std::uint16_t operand;
            std::memcpy(&operand, &m_.ram[from], sizeof operand);
            fetched_ += 2;
            return operand;
        }
        const std::uint8_t lo = fetch();
        const std::uint8_t hi = fetch();
        return static_cast<std::uint16_t>(lo | hi << 8);
    }

    std::uint16_t word(std::uint16_t lo, std::uint16_t hi) const {
        return static_cast<std::uint16_t>(m_.ram[lo] | m_.ram[hi] << 8);
    }

    // An index register added to a page or a whole address, wrapping as
    // the 6502 does at $FF or $FFFF. `base` is below $100 or $10000, `index`
    // below $100. On x86-64 the add is a byte or word add into the low part
    // of the register, whose upper bits stay zero: the wrapped address is
    // then ready to index RAM, with no second instruction to cut it to size
    // (which compilers add, as they avoid writing part of a register).
    static Word wrapPage(Word base, Word index) {
#if CORVANE_X86_64_ASM
        asm("addb %b1, %b0" : "+r"(base) : "r"(index) : "cc");
        return base;
#else
        return (base + index) & 0xFF;
#endif
    }
    static Word wrapAddress(Word base, Word index) {
#if CORVANE_X86_64_ASM
        asm("addw %w1, %w0" : "+r"(base) : "r"(index) : "cc");
        return base;
#else
        return (base + index) & 0xFFFF;
#endif
    }

    // The effective address of a memory operand, below $10000; moves PC past
    // the operand.
    template <Mode M>
    [[gnu::always_inline]] Word address() {
        switch (M) {
            case Mode::ZeroPage: return fetch();
            case Mode::ZeroPageX: return wrapPage(fetch(), x_);
            case Mode::ZeroPageY: return wrapPage(fetch(), y_);
            case Mode::Absolute: return fetchWord();
            case Mode::AbsoluteX: return wrapAddress(fetchWord(), x_);
            case Mode::AbsoluteY: return wrapAddress(fetchWord(), y_);
            case Mode::IndexedIndirect: {
                const std::uint8_t p = static_cast<std::uint8_t>(fetch() + x_);
                return word(p, static_cast<std::uint8_t>(p + 1));
            }
            case Mode::IndirectIndexed: {
                const std::uint8_t z = fetch();
                return wrapAddress(word(z, static_cast<std::uint8_t>(z + 1)), y_);
            }
            default: return 0;  // implied, accumulator, immediate, indirect, relative
        }
    }

    // Only the VIC and CIA pages are looked at more closely, so counting what
    // the machine lacks costs the common path one test, and a zero page
    // operand, which cannot reach them, none.
    static bool inChipPages(Word at) { return at >= 0xD000 && at < 0xE000; }

    // A zero page operand, which reaches neither the chips nor the SID. (The
    // compiler cannot see that through the wrapping add.)
    static constexpr bool inZeroPage(Mode mode) {
        return mode == Mode::ZeroPage || mode == Mode::ZeroPageX || mode == Mode::ZeroPageY;
    }

    // A data read.
    template <Mode M>
    [[gnu::always_inline]] std::uint8_t readMemory(Word at) {
        if (!inZeroPage(M) && inChipPages(at)) [[unlikely]] {
            m_.noteChipRead(at, instructionAt());
        }
        return m_.ram[at];
    }

    // The address of the running instruction, until it jumps: PC is just
    // past its opcode. The deviation counters work it out only when they
    // count something, so the interpreter keeps no bookkeeping for them.
    std::uint16_t instructionAt() const { return static_cast<std::uint16_t>(pc_ - 1); }

    // The operand of a reading instruction; `at` is its data address.
    template <Mode M>
    [[gnu::always_inline]] std::uint8_t readOperand(Word at) {
        switch (M) {
            case Mode::Implied: return 0;
            case Mode::Accumulator: return a_;
            case Mode::Immediate:
            case Mode::Relative: return fetch();
            default: return readMemory<M>(at);
        }
    }

    // A store into the SID window reaches the shadow at once. `value` is a
    // byte, held as the registers are.
    template <Mode M>
    void store(Word at, Word value) {
        m_.ram[at] = static_cast<std::uint8_t>(value);
        // The window's test on the whole word, so that after a read's test
        // of the chip pages the compiler sees it already answered.
        if (!inZeroPage(M) && at >= 0xD400 && at < 0xD800) [[unlikely]] {
            m_.pokeSid(C64Machine::sidRegister(at), value);
        }
    }

    // A read-modify-write: the operand is read, changed and stored back once,
    // with the new value only (the real chip stores the old value first). The
    // address is formed once; it is the one the operand bytes behind PC give.
    template <Mode M, typename Change>
    [[gnu::always_inline]] void modify(Word at, Change change) {
        if (M == Mode::Accumulator) {
            a_ = change(static_cast<std::uint8_t>(a_));
            setZN(a_);
            return;
        }
        const std::uint8_t result = change(readMemory<M>(at));
        setZN(result);
        store<M>(at, result);
    }

    // The stack is the machine's, which notes from PC the instruction that
    // hits an end of it. Its pointer is taken into a local for the length of
    // the instruction, where the compiler can follow it from the short
    // form's check.
    Cpu6502State stack() const {
        Cpu6502State regs = run_.cpu;
        regs.PC = static_cast<std::uint16_t>(pc_);
        return regs;
    }

    // `value` is a result byte, below $100: it is stored as it is held.
    void setZN(Word value) { status_.zn = value; }

    // I and D, the flags kept in place.
    bool flag(std::uint8_t mask) const { return (status_.others & mask) != 0; }

    void setFlag(std::uint8_t mask, bool on) {
        status_.others = on ? static_cast<std::uint8_t>(status_.others | mask)
                            : static_cast<std::uint8_t>(status_.others & ~mask);
    }

    // Binary only: with D set the real chip would add in BCD. Decimal mode is
    // not modelled, so it is only counted.
    [[gnu::always_inline]] void addWithCarry(std::uint8_t operand) {
        // Only the careful form runs with D set (useDecimalHandlers).
        if (Careful && flag(kFlagD)) [[unlikely]] {
            m_.deviations.decimalArithmetic.note(instructionAt());
        }
#if CORVANE_X86_64_ASM
        // The host's own 8-bit add with carry gives the 6502's binary C and
        // V at once, in fewer host instructions than working them out.
        std::uint8_t result = static_cast<std::uint8_t>(a_);
        std::uint8_t carry = status_.carry ? 1 : 0;
        // setc writes the 0 or 1 a bool holds.
        asm("addb $0xFF, %[carry]\n\t"  // C in the host's carry
            "adcb %[operand], %[result]\n\t"
            "setc %[carryOut]\n\t"
            "seto %[overflow]"
            : [result] "+q"(result), [carry] "+q"(carry), [carryOut] "=m"(status_.carry),
              [overflow] "=m"(status_.v)
            : [operand] "qm"(operand)
            : "cc");
#else
        const unsigned sum = a_ + operand + (status_.carry ? 1u : 0u);
        const std::uint8_t result = static_cast<std::uint8_t>(sum);
        status_.carry = sum > 0xFF;
        // V: the result's sign differs from that of both addends.
        status_.v = static_cast<std::uint8_t>((a_ ^ result) & (operand ^ result) & 0x80);
#endif
        a_ = result;
        setZN(result);
    }

    void compare(unsigned reg, std::uint8_t operand) {
        status_.carry = reg >= operand;
        setZN((reg - operand) & 0xFF);
    }

    void branch(bool taken) {
        const auto offset = static_cast<std::int8_t>(fetch());
        if (taken) {
            pc_ = (step(fetched_) + offset) & 0xFFFF;
            branchTaken_ = true;
        }
    }

    [[gnu::always_inline]] void illegal(std::uint8_t opcode) {
        ModelDeviations& d = m_.deviations;
        if (d.undocumentedOpcodes.count == 0) d.firstUndocumentedOpcode = opcode;
        d.undocumentedOpcodes.note(instructionAt());
        d.undocumentedSeen.set(opcode);
    }

    // What the short form leaves to the careful one, with the operand's
    // address `at` formed and nothing changed yet.
    template <Op O, Mode M>
    [[gnu::always_inline]] bool needsCare(Word at) const {
        // ADC and SBC with D set never come here: the tables give them to
        // the careful form (useDecimalHandlers).
        if (hasDataAddress(O, M) && !storesOnly(O) && !inZeroPage(M) && inChipPages(at)) {
            return true;
        }
        const unsigned s = run_.cpu.S;
        switch (O) {
            case Op::JSR: return s < 2;
            case Op::PHA:
            case Op::PHP: return s == 0x00;
            case Op::PLA:
            case Op::PLP: return s == 0xFF;
            case Op::RTI:
            case Op::RTS: return s > 0xFD;
            default: return false;
        }
    }

    C64Machine& m_;
    Run& run_;
    Status& status_;
    // The registers that travel, as full host words so that handing them on
    // needs no widening: PC is below $10000, A, X and Y below $100.
    Word pc_;
    Word a_;
    Word x_;
    Word y_;
    // The operand bytes read so far, behind the opcode at PC - 1.
    Word fetched_ = 0;
    bool branchTaken_ = false;
};

template <std::uint8_t Opcode, unsigned Place>
void handle(C64Machine& m, Run& run, Word pc, Word a, Word x, Word y) {
    static_assert(kOperations[Opcode] != Op::BRK && kOperations[Opcode] != Op::Illegal,
                  "BRK and undocumented opcodes have only the careful form (shortHandler)");
    // The chain's room (chainRoom) keeps the instruction within $FFFF.
    Interpreter<false, Place> cpu(run, pc + 1, a, x, y, m);
    if (!cpu.template execute<Opcode>()) [[unlikely]] {
        return handToCareful<Opcode, Place>(m, run, pc, a, x, y);
    }
    cpu.template next<Opcode>();
}

// The handler of one opcode: its row of the tables picks the case and the
// addressing mode at compile time, so what is left is the operation itself.
template <bool Careful, unsigned Place>
template <std::uint8_t Opcode>
inline bool Interpreter<Careful, Place>::execute() {
    constexpr Op op = kOperations[Opcode];
    constexpr Mode mode = kModes[Opcode];
    // The data address is formed first, so that the short form can see
    // everything it checks before the instruction changes anything.
    const Word at = hasDataAddress(op, mode) ? address<mode>() : 0;
    if (!Careful && needsCare<op, mode>(at)) return false;
    Word& a = a_;

    switch (op) {
        case Op::LDA:
            a = readOperand<mode>(at);
            setZN(a);
            break;
        case Op::LDX:
            x_ = readOperand<mode>(at);
            setZN(x_);
            break;
        case Op::LDY:
            y_ = readOperand<mode>(at);
            setZN(y_);
            break;
        case Op::STA: store<mode>(at, a); break;
        case Op::STX: store<mode>(at, x_); break;
        case Op::STY: store<mode>(at, y_); break;
        case Op::TAX:
            x_ = a;
            setZN(a);
            break;
        case Op::TAY:
            y_ = a;
            setZN(a);
            break;
        case Op::TXA:
            a = x_;
            setZN(a);
            break;
        case Op::TYA:
            a = y_;
            setZN(a);
            break;
        case Op::TSX:
            x_ = run_.cpu.S;
            setZN(x_);
            break;
        case Op::TXS: run_.cpu.S = x_; break;
        case Op::AND:
            a &= readOperand<mode>(at);
            setZN(a);
            break;
        case Op::ORA:
            a |= readOperand<mode>(at);
            setZN(a);
            break;
        case Op::EOR:
            a ^= readOperand<mode>(at);
            setZN(a);
            break;
        case Op::ADC: addWithCarry(readOperand<mode>(at)); break;
        case Op::SBC:
            addWithCarry(static_cast<std::uint8_t>(readOperand<mode>(at) ^ 0xFF));
            break;
        case Op::CMP: compare(a, readOperand<mode>(at)); break;
        case Op::CPX: compare(x_, readOperand<mode>(at)); break;
        case Op::CPY: compare(y_, readOperand<mode>(at)); break;
        case Op::BIT: {
            // Z from A AND the operand, N from its bit 7 on its own.
            const std::uint8_t m = readOperand<mode>(at);
            status_.zn = (a & m) | Word{m & 0x80u} << 1;
            status_.v = static_cast<std::uint8_t>(m & 0x40);  // V from bit 6
            break;
        }
        case Op::INC: modify<mode>(at, [](std::uint8_t v) { return std::uint8_t(v + 1); }); break;
        case Op::DEC: modify<mode>(at, [](std::uint8_t v) { return std::uint8_t(v - 1); }); break;
        case Op::INX:
            x_ = (x_ + 1) & 0xFF;
            setZN(x_);
            break;
        case Op::INY:
            y_ = (y_ + 1) & 0xFF;
            setZN(y_);
            break;
        case Op::DEX:
            x_ = (x_ - 1) & 0xFF;
            setZN(x_);
            break;
        case Op::DEY:
            y_ = (y_ - 1) & 0xFF;
            setZN(y_);
            break;
        case Op::ASL:
            modify<mode>(at, [this](std::uint8_t v) {
                status_.carry = (v & 0x80) != 0;
                return std::uint8_t(v << 1);
            });
            break;
        case Op::LSR:
            modify<mode>(at, [this](std::uint8_t v) {
                status_.carry = (v & 0x01) != 0;
                return std::uint8_t(v >> 1);
            });
            break;
        case Op::ROL:
            modify<mode>(at, [this](std::uint8_t v) {
                const bool carry = status_.carry;
                status_.carry = (v & 0x80) != 0;
                return std::uint8_t(v << 1 | (carry ? 0x01 : 0));
            });
            break;
        case Op::ROR:
            modify<mode>(at, [this](std::uint8_t v) {
                const bool carry = status_.carry;
                status_.carry = (v & 0x01) != 0;
                return std::uint8_t(v >> 1 | (carry ? 0x80 : 0));
            });
            break;
        case Op::BCC: branch(!status_.carry); break;
        case Op::BCS: branch(status_.carry); break;
        case Op::BNE: branch(!status_.zero()); break;
        case Op::BEQ: branch(status_.zero()); break;
        case Op::BPL: branch(!status_.negative()); break;
        case Op::BMI: branch(status_.negative()); break;
        case Op::BVC: branch(!status_.overflow()); break;
        case Op::BVS: branch(status_.overflow()); break;
        case Op::JMP:
            if (mode == Mode::Indirect) {
                // No page bug: a pointer at $xxFF takes its high byte from
                // the next page, not from $xx00 as the NMOS chip does.
                const std::uint16_t p = fetchWord();
                pc_ = word(p, static_cast<std::uint16_t>(p + 1));
            } else {
                pc_ = fetchWord();
            }
            break;
        case Op::JSR: {
            // The return address (last byte of the JSR) is pushed before the
            // operand is read, as on the chip.
            const unsigned ret = (pc_ + 1) & 0xFFFF;
            if (!Careful && std::endian::native == std::endian::little) {
                // S is 2 or more: both bytes in one store, high at $0100 + S,
                // low just below, where no SID window is.
                const auto word = static_cast<std::uint16_t>(ret);
                std::memcpy(&m_.ram[0x00FF + run_.cpu.S], &word, sizeof word);
                run_.cpu.S = static_cast<std::uint8_t>(run_.cpu.S - 2);
            } else {
                Cpu6502State regs = stack();
                m_.push(regs, static_cast<std::uint8_t>(ret >> 8));
                m_.push(regs, static_cast<std::uint8_t>(ret));
                run_.cpu.S = regs.S;
            }
            pc_ = fetchWord();
            break;
        }
        case Op::RTI:  // no interrupts exist, so RTI is RTS: P is not pulled
        case Op::RTS: {
            if (!Careful && std::endian::native == std::endian::little) {
                // S is $FD or less: both bytes in one read.
                std::uint16_t word;
                std::memcpy(&word, &m_.ram[0x0101 + run_.cpu.S], sizeof word);
                run_.cpu.S = static_cast<std::uint8_t>(run_.cpu.S + 2);
                pc_ = (word + 1u) & 0xFFFF;
                break;
            }
            Cpu6502State regs = stack();
            const std::uint8_t lo = m_.pull(regs);
            const std::uint8_t hi = m_.pull(regs);
            run_.cpu.S = regs.S;
            pc_ = ((hi << 8 | lo) + 1) & 0xFFFF;
            break;
        }
        case Op::BRK:
            // No vector and nothing pushed: BRK ends the current call.
            m_.deviations.brk.note(instructionAt());
            pc_ = 0x0000;
            break;
        case Op::PHA:
        case Op::PHP: {
            // P goes on unchanged: no B or bit 5 forced on.
            const std::uint8_t pushed =
                op == Op::PHA ? static_cast<std::uint8_t>(a) : status_.byte();
            if (!Careful) {
                // S is not $00, and the stack page holds no SID window.
                m_.ram[0x0100 + run_.cpu.S] = pushed;
                --run_.cpu.S;
                break;
            }
            Cpu6502State regs = stack();
            m_.push(regs, pushed);
            run_.cpu.S = regs.S;
            break;
        }
        case Op::PLA:
        case Op::PLP: {
            std::uint8_t pulled;
            if (!Careful) {
                pulled = m_.ram[0x0100 + ++run_.cpu.S];  // S is not $FF
            } else {
                Cpu6502State regs = stack();
                pulled = m_.pull(regs);
                run_.cpu.S = regs.S;
            }
            if (op == Op::PLA) {
                a = pulled;
                setZN(pulled);
            } else {
                status_ = Status::of(pulled);
                followDecimalFlag(m_, flag(kFlagD));
            }
            break;
        }
        case Op::CLC: status_.carry = false; break;
        case Op::SEC: status_.carry = true; break;
        case Op::CLD:
            setFlag(kFlagD, false);
            followDecimalFlag(m_, false);
            break;
        case Op::SED:
            setFlag(kFlagD, true);
            followDecimalFlag(m_, true);
            break;
        case Op::CLI: setFlag(kFlagI, false); break;
        case Op::SEI: setFlag(kFlagI, true); break;
        case Op::CLV: status_.v = 0; break;
        case Op::NOP: break;
        case Op::Illegal: illegal(Opcode); break;  // one byte, no effect
    }
    return true;
}

}  // namespace corvane::cpu6502_detail
