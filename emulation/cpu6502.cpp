#include "emulation/cpu6502.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>

#include "emulation/cpu6502_handlers.h"

namespace corvane {

constexpr std::array<Operation, 256> kOperationTable = cpu6502_detail::kOperations;
constexpr std::array<AddressingMode, 256> kAddressingModeTable = cpu6502_detail::kModes;

namespace cpu6502_detail {

template <std::uint8_t Opcode>
[[gnu::noinline]] void handleCarefully(C64Machine& m, Run& run, Word pc, Word a, Word x, Word y) {
    run.left = kRounds * run.left - run.place;  // from this instruction on
    Interpreter<true, kLastPlace> cpu(run, (pc + 1) & 0xFFFF, a, x, y, m);  // PC past the opcode
    cpu.template execute<Opcode>();
    cpu.template next<Opcode>();
}

}  // namespace cpu6502_detail

namespace {

using namespace cpu6502_detail;

using ShortTable = const std::array<Handler, 256>& (*)();

template <std::size_t... Places>
constexpr std::array<ShortTable, kRounds> shortTables(std::index_sequence<Places...>) {
    return {&shortHandlers<Places>...};
}

template <unsigned Place, std::size_t... Opcodes>
constexpr std::array<Handler, 256> carefulAtPlaceTable(std::index_sequence<Opcodes...>) {
    return {&handToCareful<static_cast<std::uint8_t>(Opcodes), Place>...};
}

template <std::size_t... Places>
constexpr std::array<std::array<Handler, 256>, kRounds> carefulAtPlaceTables(
    std::index_sequence<Places...>) {
    return {carefulAtPlaceTable<Places>(std::make_index_sequence<256>{})...};
}

template <std::size_t... Opcodes>
constexpr std::array<Handler, 256> carefulHandlerTable(std::index_sequence<Opcodes...>) {
    return {&handleCarefully<static_cast<std::uint8_t>(Opcodes)>...};
}

// The short handlers of each place in a round, built each in a file of its
// own, and the careful form, which counts in instructions and goes back into
// the rounds as it hands over (for the last bytes of memory, and for what
// the short form leaves to it).
constexpr std::array<ShortTable, kRounds> kShortTables =
    shortTables(std::make_index_sequence<kRounds>{});
constexpr std::array<Handler, 256> kCarefulHandlers =
    carefulHandlerTable(std::make_index_sequence<256>{});
constexpr std::array<std::array<Handler, 256>, kRounds> kCarefulAtPlace =
    carefulAtPlaceTables(std::make_index_sequence<kRounds>{});

}  // namespace

// With D set the machine's tables hand ADC and SBC to their careful form,
// which counts the decimal arithmetic this machine does not do; with D clear
// their short form runs without looking at D.
void cpu6502_detail::useDecimalHandlers(C64Machine& m, bool decimal) {
    for (std::size_t op = 0; op < 256; ++op) {
        if (!adds(kOperationTable[op])) continue;
        for (std::size_t place = 0; place < kRounds; ++place) {
            m.opcodeHandlers[place * 256 + op] = reinterpret_cast<void (*)()>(
                decimal ? kCarefulAtPlace[place][op] : kShortTables[place]()[op]);
        }
    }
    m.decimalHandlers = decimal;
}

namespace {

// Runs at least one instruction, and more while the budget lasts and PC stays
// above $0001. Returns how many ran.
std::uint64_t runInstructions(C64Machine& m, std::uint64_t budget) {
    if (m.opcodeHandlers[0] == nullptr) [[unlikely]] {
        for (std::size_t place = 0; place < kRounds; ++place) {
            for (std::size_t op = 0; op < 256; ++op) {
                m.opcodeHandlers[place * 256 + op] =
                    reinterpret_cast<void (*)()>(kShortTables[place]()[op]);
            }
        }
    }
    Run run{m.cpu, cpu6502_detail::Status::of(m.cpu.P)};
    followDecimalFlag(m, (m.cpu.P & kFlagD) != 0);
    std::uint64_t ran = 0;
    for (;;) {
        const Word pc = run.cpu.PC;
        const auto chain = static_cast<unsigned>(
            std::min<std::uint64_t>(budget, pc <= kChainRoomAlways ? kChainLength : chainRoom(pc)));
        if (chain == 0) [[unlikely]] {
            // Within three bytes of the end: one instruction, with PC wrapping.
            run.left = 1;
            run.place = kLastPlace;
            kCarefulHandlers[m.ram[pc]](m, run, pc, run.cpu.A, run.cpu.X, run.cpu.Y);
            ran += 1;
            budget -= 1;
        } else {
            const unsigned place = enterRounds(run, chain);
            handlerAt(m, place, m.ram[pc])(m, run, pc, run.cpu.A, run.cpu.X, run.cpu.Y);
            // A chain stops early where PC drops to $0001 or a jump lands
            // near the end of memory.
            ran += chain - run.left;
            budget -= chain - run.left;
        }
        if (budget == 0 || run.cpu.PC <= 0x0001) break;
    }
    run.cpu.P = run.status.byte();
    m.cpu = run.cpu;
    return ran;
}

// A routine that stays in a loop of its own can only be left by something
// that changes: an interrupt, a raster line, a timer. This machine has none of
// them (the VIC's and the CIAs' registers are plain RAM that only the tune
// itself changes), so once the whole machine is back in a state it was in
// before, the routine repeats the same instructions until its budget is
// spent. The watch finds that repeat and counts the rest of the budget in
// whole repeats, adding what each one would have added to the counters of
// what the machine does not model; only the last part repeat is run. So a
// stopped call ends exactly as if every instruction had run.
//
// Play routines and most inits return long before the watch begins.
inline constexpr std::uint64_t kWatchAfter = 1 << 16;
// The state is looked at between runs of this many instructions. A repeat
// of any length is a repeat of a multiple of it too, which is what is found.
inline constexpr std::uint64_t kWatchEvery = 1024;
// Looks at most this far back (in looks) for a state seen before.
inline constexpr std::uint64_t kWatchReach = 1024;
// Registers that match while RAM does not (a counter in memory) cost a
// comparison of all RAM; that many per look back, then the registers alone
// are not enough to try.
inline constexpr unsigned kRamComparisons = 16;

class LoopWatch {
  public:
    explicit LoopWatch(const C64Machine& m) : seen_(std::make_unique<Seen>()) { remember(m); }

    // After one more run of kWatchEvery instructions: the length of the
    // repeat, in instructions, when the machine is back where it was; 0 when
    // it is not (or not yet known to be).
    std::uint64_t look(const C64Machine& m) {
        ++looks_;
        if (same(m)) return looks_ * kWatchEvery;
        if (looks_ == reach_) {
            remember(m);
            reach_ = std::min(reach_ * 2, kWatchReach);
        }
        return 0;
    }

    // Counts `repeats` more repeats of what ran since the state was last
    // seen, where the counters can hold them; false where one would wrap
    // (the call then runs on instead).
    bool countRepeats(C64Machine& m, std::uint64_t repeats) const {
        ModelDeviations& d = m.deviations;
        const ModelDeviations& was = seen_->deviations;
        DeviationCount* counts[] = {&d.undocumentedOpcodes, &d.decimalArithmetic, &d.brk,
                                    &d.chipReads, &d.stackLimit};
        const DeviationCount* before[] = {&was.undocumentedOpcodes, &was.decimalArithmetic,
                                          &was.brk, &was.chipReads, &was.stackLimit};
        std::uint32_t added[std::size(counts)];
        for (std::size_t i = 0; i < std::size(counts); ++i) {
            const std::uint64_t each = counts[i]->count - before[i]->count;
            const std::uint64_t total = counts[i]->count + each * repeats;
            if (each != 0 && (repeats > UINT32_MAX / each || total > UINT32_MAX)) return false;
            added[i] = static_cast<std::uint32_t>(each * repeats);
        }
        const std::uint64_t writes = m.sidWrites - seen_->sidWrites;
        if (writes != 0 && repeats > (UINT64_MAX - m.sidWrites) / writes) return false;
        for (std::size_t i = 0; i < std::size(counts); ++i) counts[i]->count += added[i];
        m.sidWrites += writes * repeats;
        return true;
    }

  private:
    // Everything the next instruction depends on, and what the frame keeps.
    struct Seen {
        std::array<std::uint8_t, kRamSize> ram;
        Cpu6502State cpu;
        SidRegisters sid;
        std::array<std::uint8_t, kSidVoices> gateEvents;
        SidRegisterSet sidWritten;
        // The counters, to tell what one repeat adds to them.
        ModelDeviations deviations;
        std::uint64_t sidWrites;
    };

    void remember(const C64Machine& m) {
        seen_->ram = m.ram;
        seen_->cpu = m.cpu;
        seen_->sid = m.sid();
        seen_->gateEvents = m.gateEvents();
        seen_->sidWritten = m.sidWritten();
        seen_->deviations = m.deviations;
        seen_->sidWrites = m.sidWrites;
        looks_ = 0;
        ramComparisons_ = 0;
    }

    bool same(const C64Machine& m) {
        const Cpu6502State& a = seen_->cpu;
        const Cpu6502State& b = m.cpu;
        if (a.PC != b.PC || a.A != b.A || a.X != b.X || a.Y != b.Y || a.S != b.S || a.P != b.P) {
            return false;
        }
        if (seen_->sid != m.sid() || seen_->gateEvents != m.gateEvents() ||
            seen_->sidWritten != m.sidWritten()) {
            return false;
        }
        if (ramComparisons_ == kRamComparisons) return false;
        if (seen_->ram == m.ram) return true;
        ++ramComparisons_;
        return false;
    }

    std::unique_ptr<Seen> seen_;
    std::uint64_t looks_ = 0;
    std::uint64_t reach_ = 1;
    unsigned ramComparisons_ = 0;
};

// The rest of a call that is still running after kWatchAfter instructions:
// `left` is what its budget still allows.
CallOutcome watchedCall(C64Machine& m, std::uint64_t left, std::uint64_t ran) {
    LoopWatch watch(m);
    while (left > 0) {
        const std::uint64_t run = std::min(left, kWatchEvery);
        const std::uint64_t done = runInstructions(m, run);
        ran += done;
        left -= done;
        if (m.cpu.PC <= 0x0001) return {true, ran};
        if (left == 0) break;
        const std::uint64_t repeat = watch.look(m);
        if (repeat == 0) continue;
        const std::uint64_t repeats = left / repeat;
        if (!watch.countRepeats(m, repeats)) continue;
        left -= repeats * repeat;
        if (left > 0) ran += runInstructions(m, left);
        return {m.cpu.PC <= 0x0001, ran};
    }
    return {false, ran};
}

}  // namespace

void executeInstruction(C64Machine& m) { runInstructions(m, 1); }

CallOutcome runRoutine(C64Machine& m, std::uint16_t address, std::uint8_t a, std::uint8_t x,
                       std::uint8_t y, std::uint64_t budget) {
    // A zero return address, pushed from S = $FF: the routine's final RTS
    // lands on $0001, and anything that reaches $0000 or $0001 (BRK, a jump
    // there, zeroed RAM) ends the call the same way.
    m.ram[0x01FF] = 0x00;
    m.ram[0x01FE] = 0x00;
    m.cpu = Cpu6502State{a, x, y, 0xFD, 0x00, address};
    if (m.cpu.PC <= 0x0001) return {true, 0};
    if (budget == 0) return {false, 0};
    const std::uint64_t first = std::min(budget, kWatchAfter);
    const std::uint64_t ran = runInstructions(m, first);
    // The run stops at whichever end comes first; a routine that returns
    // with its last budgeted instruction has returned.
    if (m.cpu.PC <= 0x0001 || budget == first) return {m.cpu.PC <= 0x0001, ran};
    return watchedCall(m, budget - first, ran);
}

bool callRoutine(C64Machine& m, std::uint16_t address, std::uint8_t a, std::uint8_t x,
                 std::uint8_t y, std::uint64_t budget) {
    return runRoutine(m, address, a, x, y, budget).returned;
}

}  // namespace corvane
