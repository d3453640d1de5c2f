// The minimal Commodore 64 a tune runs in: 64 KiB of RAM, the 6502 register
// file, and a shadow of the SID's write-only registers.
//
// There is no ROM, no VIC, no CIA, no interrupt and no clock. Every address is
// plain RAM; the SID's 1 KiB I/O window at $D400 is RAM as well, and each
// write into it is also decoded into the shadow, which is how the converter
// learns what the tune plays. The machine also counts what a tune does that
// this model leaves out (undocumented opcodes, decimal arithmetic, BRK, reads
// of the VIC and CIA, the stack running into its end), so the conversion can
// say when its result may not be what a real C64 plays.
//
// Each conversion builds its own machine (it is 64 KiB: keep it on the heap);
// nothing in it is shared between two runs.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "emulation/sid_registers.h"

namespace corvane {

inline constexpr std::size_t kRamSize = 65536;

// Status register bits. No instruction sets $10 or $20; only a pulled byte can.
inline constexpr std::uint8_t kFlagC = 0x01;
inline constexpr std::uint8_t kFlagZ = 0x02;
inline constexpr std::uint8_t kFlagI = 0x04;
inline constexpr std::uint8_t kFlagD = 0x08;
inline constexpr std::uint8_t kFlagV = 0x40;
inline constexpr std::uint8_t kFlagN = 0x80;

struct Cpu6502State {
    std::uint8_t A = 0;
    std::uint8_t X = 0;
    std::uint8_t Y = 0;
    std::uint8_t S = 0;  // the stack byte it addresses is ram[$0100 + S]
    std::uint8_t P = 0;
    std::uint16_t PC = 0;
};

// How often something happened that the machine does not model, and where the
// CPU was (the address of the instruction) the first time.
struct DeviationCount {
    std::uint32_t count = 0;
    std::uint16_t firstAt = 0;

    void note(std::uint16_t at) {
        if (count++ == 0) firstAt = at;
    }
};

struct ModelDeviations {
    DeviationCount undocumentedOpcodes;
    std::bitset<256> undocumentedSeen;  // which undocumented opcodes ran
    std::uint8_t firstUndocumentedOpcode = 0;
    DeviationCount decimalArithmetic;  // ADC or SBC with D set
    DeviationCount brk;
    DeviationCount chipReads;  // reads of $D000-$D3FF or $DC00-$DDFF
    std::uint16_t firstChipReadAddress = 0;
    DeviationCount stackLimit;  // push at S = $00 or pull at S = $FF

    bool any() const {
        return undocumentedOpcodes.count || decimalArithmetic.count || brk.count ||
               chipReads.count || stackLimit.count;
    }
};

// One sentence per thing the tune did that the machine leaves out, saying
// where it happened first and what it may cost; the full C64 has each of
// them. None when nothing happened.
std::vector<Warning> deviationWarnings(const ModelDeviations& d);

namespace machine_detail {

inline constexpr std::array<std::uint8_t, 32> kSidControls = [] {
    std::array<std::uint8_t, 32> controls{};
    for (const unsigned reg : {4u, 11u, 18u}) controls[reg] = 1;
    return controls;
}();

}  // namespace machine_detail

class C64Machine {
  public:
    C64Machine() = default;
    C64Machine(const C64Machine&) = delete;
    C64Machine& operator=(const C64Machine&) = delete;
    virtual ~C64Machine() = default;

    std::array<std::uint8_t, kRamSize> ram{};
    // The interpreter's handlers of each opcode, one table for each place in
    // the rounds of instructions it counts its budget in, kept beside RAM so
    // that a handler finds the next instruction's with one load from the
    // machine it already holds. The interpreter fills them when it first
    // runs; they are not part of the machine's state. (emulation/
    // CMakeLists.txt reads the count here and builds one file of handlers
    // for each table.)
    static constexpr std::size_t kHandlerTables = 8;
    std::array<void (*)(), 256 * kHandlerTables> opcodeHandlers{};
    // Whether the tables hand ADC and SBC to the form that notes decimal
    // mode, as they do while D is set.
    bool decimalHandlers = false;
    Cpu6502State cpu{};
    ModelDeviations deviations{};
    // Since the last `beginFrame`: how many SID registers were written.
    std::uint64_t sidWrites = 0;

    // Since the last `beginFrame`: per voice, whether a control write turned
    // the gate on and/or off.
    std::array<std::uint8_t, kSidVoices> gateEvents() const {
        return {gateEdges_[4], gateEdges_[11], gateEdges_[18]};
    }

    // The SID's write-only registers as the tune last wrote them, and which
    // of them it wrote since the shadow was last cleared.
    SidRegisters sid() const {
        return sidRegistersFrom(std::span(sidBytes_).first<kSidWriteRegisters>());
    }
    SidRegisterSet sidWritten() const {
        SidRegisterSet written = 0;
        for (unsigned reg = 0; reg < kSidWriteRegisters; ++reg) {
            if (sidStored_[reg]) written |= SidRegisterSet{1} << reg;
        }
        return written;
    }

    // Plain RAM: reading the SID window returns what was last stored there,
    // never a value the chip would generate.
    std::uint8_t readByte(std::uint16_t address) const { return ram[address]; }

    // Notes a data read of the instruction at `at` from a chip this machine
    // does not have (the VIC or a CIA); other addresses are not counted.
    void noteChipRead(std::uint16_t address, std::uint16_t at) {
        if (address < 0xD000 || address >= 0xDE00 || (address >= 0xD400 && address < 0xDC00)) {
            return;
        }
        if (deviations.chipReads.count == 0) deviations.firstChipReadAddress = address;
        deviations.chipReads.note(at);
    }

    void writeByte(std::uint16_t address, std::uint8_t value) {
        ram[address] = value;
        if (inSidWindow(address)) [[unlikely]] {
            pokeSid(sidRegister(address), std::size_t{value});
        }
    }

    // Only the low five address bits reach the SID, so its 32-byte register
    // block repeats across the whole 1 KiB window.
    static bool inSidWindow(std::uint16_t address) { return address >= 0xD400 && address < 0xD800; }
    static unsigned sidRegister(std::uint16_t address) { return address & 0x1F; }

    // A store to SID register `reg` (0-31), as the chip takes it. `value`
    // is a byte, below $100, in a full host word, as the interpreter holds its
    // registers.
    void pokeSid(unsigned reg, std::size_t value);
    void resetSidState() {
        sidBytes_ = {};
        sidStored_ = {};
    }
    void beginFrame() {
        gateEdges_ = {};
        sidWrites = 0;
    }

    // The stack saturates instead of wrapping: a push at S = $00 overwrites
    // $0100 again, a pull at S = $FF re-reads $01FF. Every instruction that
    // pushes or pulls does so with PC just past its opcode (JSR before it
    // reads its operand), so PC - 1 is the instruction that hit the end.
    void push(std::uint8_t value) { push(cpu, value); }
    std::uint8_t pull() { return pull(cpu); }

    // The same on a copy of the registers: the interpreter holds its own
    // while it runs.
    void push(Cpu6502State& regs, std::uint8_t value) {
        writeByte(0x0100 + regs.S, value);
        if (regs.S != 0x00) [[likely]] {
            --regs.S;
        } else {
            deviations.stackLimit.note(static_cast<std::uint16_t>(regs.PC - 1));
        }
    }

    std::uint8_t pull(Cpu6502State& regs) {
        if (regs.S != 0xFF) [[likely]] {
            ++regs.S;
        } else {
            deviations.stackLimit.note(static_cast<std::uint16_t>(regs.PC - 1));
        }
        return readByte(0x0100 + regs.S);
    }

    void setFlag(std::uint8_t mask, bool on) {
        cpu.P =
            on ? static_cast<std::uint8_t>(cpu.P | mask) : static_cast<std::uint8_t>(cpu.P & ~mask);
    }

  private:
    // The shadow as a store reaches it: one byte per register of the 32-byte
    // block, so that a store is one byte put at its register's place and one
    // mark beside it, with no table and no test for the read-only registers
    // 25-31 (kept here, never read). (One word per register, the mark above
    // the byte, would save the mark's store, but costs more in putting the
    // frame's registers together than it saves.)
    std::array<std::uint8_t, 32> sidBytes_{};
    std::array<std::uint8_t, 32> sidStored_{};
    // Which registers are a voice's control register (4, 11 and 18), beside
    // the shadow, where a store finds it without a table address of its own.
    std::array<std::uint8_t, 32> sidControl_ = machine_detail::kSidControls;
    // The gate edges by control register, so that a store puts them at its
    // register's place like the byte itself.
    std::array<std::uint8_t, 32> gateEdges_{};
};

namespace machine_detail {

// gateEdge as a table, by the gate bit before (bit 1) and after (bit 0): the
// interpreter's SID store reads it in fewer host registers than gateEdge's
// comparisons take, and so needs none saved.
inline constexpr std::array<std::uint8_t, 4> kGateEdges = {gateEdge(0, 0), gateEdge(0, 1),
                                                           gateEdge(1, 0), gateEdge(1, 1)};

}  // namespace machine_detail

inline void C64Machine::pokeSid(unsigned reg, std::size_t value) {
    ++sidWrites;
    sidStored_[reg] = 1;
    if (sidControl_[reg]) [[unlikely]] {
        // The envelope starts on the gate's rising edge and releases on its
        // falling one; a frame may hold both, a note retriggered at once.
        const unsigned before = sidBytes_[reg] & kControlGate;
        gateEdges_[reg] |= machine_detail::kGateEdges[before << 1 | (value & kControlGate)];
    }
    sidBytes_[reg] = static_cast<std::uint8_t>(value);
}

}  // namespace corvane
