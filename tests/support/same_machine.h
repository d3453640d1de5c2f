// Two machines that ran the same code, the interpreter's run and a
// reference's (an instruction at a time, or an interpreter of its own): after
// the same instructions they hold the same RAM, registers, SID shadow and
// counts of what the machine leaves out of the C64.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "common/text.h"
#include "emulation/c64_machine.h"
#include "support/c64_program.h"

namespace corvane::testing {

// Compares the end states of two machines field by field with EXPECT checks, which do not stop the
// test, so one call reports each field that differs. The CPU registers come first, then memory,
// the SID and the deviation counts, and the last of these go through a helper that labels its
// failures. Neither machine is changed.
inline void expectSameCounts(const DeviationCount& fast, const DeviationCount& reference,
                             const char* what) {
    EXPECT_EQ(fast.count, reference.count) << what;
    EXPECT_EQ(fast.firstAt, reference.firstAt) << what;
}

// Call it when both machines have run the same number of instructions; stopped at different
// points, they differ even if both are right.
inline void expectSameMachine(const C64Machine& fast, const C64Machine& reference) {
    const Cpu6502State& f = fast.cpu;
    const Cpu6502State& r = reference.cpu;
    EXPECT_EQ(f.A, r.A);
    EXPECT_EQ(f.X, r.X);
    EXPECT_EQ(f.Y, r.Y);
    EXPECT_EQ(f.S, r.S);
    EXPECT_EQ(f.P, r.P) << "P = " << hexByte(f.P) << ", the reference has " << hexByte(r.P);
    EXPECT_EQ(f.PC, r.PC) << "PC = " << hexAddress(f.PC) << ", the reference has "
                          << hexAddress(r.PC);
    // Only the first differing address is reported. The check fails just when there is one, so the
    // fallback 0 does not appear in a message.
    const auto changed = firstDifference(fast.ram, reference.ram);
    EXPECT_FALSE(changed) << "memory differs first at " << hexAddress(changed.value_or(0));
    for (std::size_t v = 0; v < 3; ++v) {
        const SidVoiceRegs fv = fast.sid().voices[v];
        const SidVoiceRegs rv = reference.sid().voices[v];
        EXPECT_EQ(fv.freq, rv.freq) << "voice " << v + 1;
        EXPECT_EQ(fv.pulse, rv.pulse) << "voice " << v + 1;
        EXPECT_EQ(fv.control, rv.control) << "voice " << v + 1;
        EXPECT_EQ(fv.attackDecay, rv.attackDecay) << "voice " << v + 1;
        EXPECT_EQ(fv.sustainRelease, rv.sustainRelease) << "voice " << v + 1;
    }
    EXPECT_EQ(fast.sid().cutoffLow, reference.sid().cutoffLow);
    EXPECT_EQ(fast.sid().cutoffHigh, reference.sid().cutoffHigh);
    EXPECT_EQ(fast.sid().resonanceRouting, reference.sid().resonanceRouting);
    EXPECT_EQ(fast.sid().modeVolume, reference.sid().modeVolume);
    // Equal registers do not prove equal runs, since a later write hides an earlier one; these
    // compare what was recorded along the way.
    EXPECT_EQ(fast.sidWrites, reference.sidWrites);
    EXPECT_EQ(fast.sidWritten(), reference.sidWritten());
    EXPECT_EQ(fast.gateEvents(), reference.gateEvents());
    const ModelDeviations& fd = fast.deviations;
    const ModelDeviations& rd = reference.deviations;
    expectSameCounts(fd.undocumentedOpcodes, rd.undocumentedOpcodes, "undocumented opcodes");
    // Two runs can meet equally many undocumented opcodes and still differ in which ones, so the
    // opcodes are compared as well as the count.
    EXPECT_EQ(fd.undocumentedSeen, rd.undocumentedSeen);
    EXPECT_EQ(fd.firstUndocumentedOpcode, rd.firstUndocumentedOpcode);
    expectSameCounts(fd.decimalArithmetic, rd.decimalArithmetic, "decimal arithmetic");
    expectSameCounts(fd.brk, rd.brk, "BRK");
    expectSameCounts(fd.chipReads, rd.chipReads, "chip reads");
    EXPECT_EQ(fd.firstChipReadAddress, rd.firstChipReadAddress);
    expectSameCounts(fd.stackLimit, rd.stackLimit, "stack limit");
}

}  // namespace corvane::testing
