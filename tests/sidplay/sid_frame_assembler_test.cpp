// The full C64's SID writes turned into frames, on writes made up here: the
// library's driver setting the volume, init's writes, the play routine's,
// each at its cycle.
#include "sidplay/sid_frame_assembler.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sidplay/full_c64_machine.h"

namespace corvane {
namespace {

constexpr std::uint64_t kFrame = kPalFrameCycles;
constexpr SidWrite kDriverVolume{40, 24, 0x0F};

SidTrace assemble(const std::vector<SidWrite>& writes, std::size_t frames,
                  std::optional<InitWrites> init) {
    SidFrameAssembler assembler(kPalFrameCycles, frames, {}, std::move(init));
    for (const SidWrite& write : writes) assembler.write(write);
    assembler.reached((writes.back().cycle / kFrame + frames + kLongestInitFrames + 1) * kFrame);
    EXPECT_TRUE(assembler.complete());
    SidTrace trace;
    assembler.finish(trace);
    return trace;
}

// Init sets voice 1's envelope and the volume; the minimal machine saw the
// same two writes.
InitWrites initAsTheMinimalMachineSawIt(std::uint8_t attackDecay) {
    InitWrites init;
    init.count = 2;
    pokeSidRegister(init.sid, 5, attackDecay);
    pokeSidRegister(init.sid, 24, 0x1F);
    init.written = 1u << 5 | 1u << 24;
    return init;
}

const std::vector<SidWrite> kInitThenPlay = {
    kDriverVolume,
    {100, 5, 0x09},
    {110, 24, 0x1F},
    {300, 0, 0x67},
    {320, 4, 0x41},
    // the next call releases the note and strikes it again
    {kFrame + 100, 4, 0x40},
    {kFrame + 110, 4, 0x41},
};

TEST(SidFrameAssembler, InitsWritesAsTheMinimalMachineSawThemAreTheSidInitLeft) {
    const SidTrace trace = assemble(kInitThenPlay, 3, initAsTheMinimalMachineSawIt(0x09));
    EXPECT_EQ(trace.initSid.voices[0].attackDecay, 0x09);
    EXPECT_EQ(trace.initSid.modeVolume, 0x1F);
    ASSERT_EQ(trace.frames.size(), 3u);
    EXPECT_EQ(trace.frames[0].playWritten, 1u << 0 | 1u << 4);
    EXPECT_EQ(trace.frames[0].sid.voices[0].attackDecay, 0);
    EXPECT_EQ(trace.frames[0].gateEvents[0], kGateSwitchedOn);
    EXPECT_EQ(trace.frames[1].gateEvents[0], kGateSwitchedOff | kGateSwitchedOn);
    EXPECT_EQ(trace.frames[2].gateEvents[0], 0);
    EXPECT_EQ(chipRegisters(trace, trace.frames[2]).voices[0].attackDecay, 0x09);
}

TEST(SidFrameAssembler, InitWritesThatDifferFromTheMinimalMachinesCountAsPlays) {
    // The minimal machine saw init write another envelope (it read a chip
    // it does not have), or could not run init at all.
    for (const std::optional<InitWrites>& init :
         {std::optional<InitWrites>(initAsTheMinimalMachineSawIt(0x0A)),
          std::optional<InitWrites>()}) {
        SCOPED_TRACE(init ? "another envelope" : "no init seen");
        const SidTrace trace = assemble(kInitThenPlay, 3, init);
        EXPECT_EQ(trace.initSid.voices[0].attackDecay, 0);
        EXPECT_EQ(trace.initSid.modeVolume, 0x0F);  // the driver's
        EXPECT_EQ(trace.frames[0].playWritten, 1u << 0 | 1u << 4 | 1u << 5 | 1u << 24);
        EXPECT_EQ(chipRegisters(trace, trace.frames[2]), chipRegisters(trace, trace.frames[0]));
        EXPECT_EQ(trace.frames[1].gateEvents[0], kGateSwitchedOff | kGateSwitchedOn);
    }
}

TEST(SidFrameAssembler, TheSongStartsInTheFrameOfThePlayRoutinesFirstWrite) {
    struct Case {
        const char* name;
        std::vector<SidWrite> writes;
        std::size_t noteInFrame;  // the frame that holds the note
    };
    const std::uint64_t late = (kLongestInitFrames + 5) * kFrame;
    const std::vector<Case> cases = {
        {"init and play in the first frame", {kDriverVolume, {300, 1, 0x11}}, 0},
        {"init returns in the fourth frame", {kDriverVolume, {3 * kFrame + 300, 1, 0x11}}, 0},
        // The stand-in KERNAL marks the read-only registers; the chip is
        // not written.
        {"a mark in a read-only register first",
         {kDriverVolume, {kFrame + 20, 29, 0x0B}, {2 * kFrame + 300, 1, 0x11}},
         0},
        {"play silent for longer than any init",
         {kDriverVolume, {late + 300, 1, 0x11}},
         kLongestInitFrames + 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t frames = kLongestInitFrames + 10;
        const SidTrace trace = assemble(c.writes, frames, InitWrites{});
        ASSERT_EQ(trace.frames.size(), frames);
        for (std::size_t frame = 0; frame < frames; ++frame) {
            EXPECT_EQ(trace.frames[frame].sid.voices[0].freq, frame < c.noteInFrame ? 0 : 0x1100)
                << "frame " << frame;
        }
    }
}

}  // namespace
}  // namespace corvane
