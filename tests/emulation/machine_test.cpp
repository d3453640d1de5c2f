// The emulated C64's memory map: plain RAM everywhere, the SID's 1 KiB window
// decoded into the register shadow, and a stack that saturates.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/text.h"
#include "emulation/c64_machine.h"

namespace corvane {
namespace {

struct SidWrite {
    std::uint16_t address;
    std::uint8_t value;
    // What the shadow holds afterwards, starting from all zero; nothing for
    // addresses that are not a shadowed SID register.
    std::function<void(SidRegisters&)> expect;
};

TEST(SidWindow, EachWriteLandsInItsRegisterAndInRam) {
    const SidWrite cases[] = {
        {0xD400, 0x34, [](SidRegisters& s) { s.voices[0].freq = 0x0034; }},
        {0xD401, 0x12, [](SidRegisters& s) { s.voices[0].freq = 0x1200; }},
        {0xD402, 0x56, [](SidRegisters& s) { s.voices[0].pulse = 0x0056; }},
        // The pulse high register keeps all 8 bits, though the chip uses 4.
        {0xD403, 0xFF, [](SidRegisters& s) { s.voices[0].pulse = 0xFF00; }},
        {0xD404, 0x41, [](SidRegisters& s) { s.voices[0].control = 0x41; }},
        {0xD405, 0x09, [](SidRegisters& s) { s.voices[0].attackDecay = 0x09; }},
        {0xD406, 0xF0, [](SidRegisters& s) { s.voices[0].sustainRelease = 0xF0; }},
        {0xD407, 0x11, [](SidRegisters& s) { s.voices[1].freq = 0x0011; }},
        {0xD40D, 0x22, [](SidRegisters& s) { s.voices[1].sustainRelease = 0x22; }},
        {0xD40E, 0x33, [](SidRegisters& s) { s.voices[2].freq = 0x0033; }},
        // Register 15 is voice 3's frequency high byte.
        {0xD40F, 0x44, [](SidRegisters& s) { s.voices[2].freq = 0x4400; }},
        {0xD414, 0x55, [](SidRegisters& s) { s.voices[2].sustainRelease = 0x55; }},
        {0xD415, 0x07, [](SidRegisters& s) { s.cutoffLow = 0x07; }},
        {0xD416, 0x80, [](SidRegisters& s) { s.cutoffHigh = 0x80; }},
        {0xD417, 0xF1, [](SidRegisters& s) { s.resonanceRouting = 0xF1; }},
        {0xD418, 0x1F, [](SidRegisters& s) { s.modeVolume = 0x1F; }},
        // Registers 25-31 are the chip's read-only ones: RAM only.
        {0xD419, 0x66, nullptr},
        {0xD41F, 0x66, nullptr},
        // The 32-byte block repeats across the window.
        {0xD420, 0x77, [](SidRegisters& s) { s.voices[0].freq = 0x0077; }},
        {0xD400 + 992, 0x78, [](SidRegisters& s) { s.voices[0].freq = 0x0078; }},
        {0xD5EF, 0x79, [](SidRegisters& s) { s.voices[2].freq = 0x7900; }},
        {0xD7F8, 0x0F, [](SidRegisters& s) { s.modeVolume = 0x0F; }},
        {0xD7FF, 0x66, nullptr},
        // Just outside the window on either side: RAM only.
        {0xD3FF, 0x12, nullptr},
        {0xD800, 0x12, nullptr},
        {0xD000, 0x12, nullptr},
        {0x0000, 0x12, nullptr},
        {0xFFFF, 0x12, nullptr},
    };
    for (const SidWrite& c : cases) {
        SCOPED_TRACE(hexAddress(c.address));
        auto m = std::make_unique<C64Machine>();
        m->writeByte(c.address, c.value);
        SidRegisters expected;
        if (c.expect) c.expect(expected);
        EXPECT_TRUE(m->sid() == expected);
        // Every store into the window is a SID write; only those to one of
        // the 25 write-only registers mark it written.
        const bool inWindow = c.address >= 0xD400 && c.address < 0xD800;
        const unsigned reg = c.address & 0x1F;
        EXPECT_EQ(m->sidWrites, inWindow ? 1u : 0u);
        EXPECT_EQ(m->sidWritten(), inWindow && reg < 25 ? SidRegisterSet{1} << reg : 0u);
        EXPECT_EQ(m->ram[c.address], c.value);
        EXPECT_EQ(m->readByte(c.address), c.value);
    }
}

TEST(SidWindow, FrequencyBytesCombineInEitherOrder) {
    auto m = std::make_unique<C64Machine>();
    m->writeByte(0xD401, 0x12);
    m->writeByte(0xD400, 0x34);
    EXPECT_EQ(m->sid().voices[0].freq, 0x1234);

    m->writeByte(0xD40E, 0x34);
    m->writeByte(0xD40F, 0x12);
    EXPECT_EQ(m->sid().voices[2].freq, 0x1234);

    // A new low byte keeps the high byte.
    m->writeByte(0xD400, 0xCD);
    EXPECT_EQ(m->sid().voices[0].freq, 0x12CD);
}

TEST(SidWindow, ResetClearsTheShadowButNotTheRamBehindIt) {
    auto m = std::make_unique<C64Machine>();
    for (std::uint16_t reg = 0; reg <= 24; ++reg) {
        m->writeByte(static_cast<std::uint16_t>(0xD400 + reg), static_cast<std::uint8_t>(reg + 1));
    }
    m->cpu = Cpu6502State{1, 2, 3, 4, 5, 0x1234};
    m->resetSidState();

    EXPECT_TRUE(m->sid() == SidRegisters{});
    for (std::uint16_t reg = 0; reg <= 24; ++reg) {
        EXPECT_EQ(m->ram[0xD400 + reg], reg + 1) << "register " << reg;
    }
    EXPECT_EQ(m->cpu.PC, 0x1234);
    EXPECT_EQ(m->cpu.S, 4);
}

TEST(Stack, GrowsDownFromThePageOneTop) {
    auto m = std::make_unique<C64Machine>();
    EXPECT_EQ(m->cpu.S, 0x00);  // until a routine call sets it to $FF
    m->cpu.S = 0xFF;
    m->push(0x11);
    m->push(0x22);
    EXPECT_EQ(m->cpu.S, 0xFD);
    EXPECT_EQ(m->ram[0x01FF], 0x11);
    EXPECT_EQ(m->ram[0x01FE], 0x22);
    EXPECT_EQ(m->pull(), 0x22);
    EXPECT_EQ(m->pull(), 0x11);
    EXPECT_EQ(m->cpu.S, 0xFF);
}

TEST(Stack, SaturatesAtBothEndsInsteadOfWrapping) {
    auto m = std::make_unique<C64Machine>();
    m->cpu.S = 0x00;
    m->push(0x11);
    m->push(0x22);
    EXPECT_EQ(m->cpu.S, 0x00);
    EXPECT_EQ(m->ram[0x0100], 0x22);
    EXPECT_EQ(m->ram[0x01FF], 0x00);  // a wrapping stack would have written here

    m->cpu.S = 0xFF;
    m->ram[0x01FF] = 0x5A;
    m->ram[0x0100] = 0xA5;
    EXPECT_EQ(m->pull(), 0x5A);
    EXPECT_EQ(m->pull(), 0x5A);
    EXPECT_EQ(m->cpu.S, 0xFF);
    EXPECT_EQ(m->deviations.stackLimit.count, 4u);
}

// The envelope starts on the gate's rising edge and releases on its falling
// one: a frame records each edge a control write made, however many writes.
TEST(SidGateEvents, EachFrameRecordsTheEdgesOfTheGateBit) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> controlWrites;  // to voice 2's control register
        std::uint8_t events;
    };
    const Case cases[] = {
        {"no write", {}, 0},
        {"a note starts", {0x41}, kGateSwitchedOn},
        {"the gate stays on", {0x41, 0x41}, kGateSwitchedOn},
        {"a note starts and ends", {0x41, 0x40}, kGateSwitchedOn | kGateSwitchedOff},
        {"a waveform change without gate", {0x20, 0x40}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = std::make_unique<C64Machine>();
        m->beginFrame();
        for (const std::uint8_t value : c.controlWrites) m->writeByte(0xD40B, value);
        EXPECT_EQ(m->gateEvents()[1], c.events);
        EXPECT_EQ(m->gateEvents()[0], 0);
        EXPECT_EQ(m->sidWrites, c.controlWrites.size());
    }
    // A retrigger: the gate was on, goes off and on again within one frame.
    auto m = std::make_unique<C64Machine>();
    m->writeByte(0xD404, 0x41);
    m->beginFrame();
    m->writeByte(0xD404, 0x40);
    m->writeByte(0xD404, 0x41);
    EXPECT_EQ(m->gateEvents()[0], kGateSwitchedOn | kGateSwitchedOff);
    EXPECT_EQ(m->sid().voices[0].control & kControlGate, kControlGate);
}

}  // namespace
}  // namespace corvane
