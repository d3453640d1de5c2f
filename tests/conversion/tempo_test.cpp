// The tempo a song keeps: which C64 frames each step holds at the 2600's
// tempo and at the tune's own, on a PAL and an NTSC C64, and a whole
// conversion at the tune's tempo: the frames it asks the machine for, the
// frames its steps read, and the length of its preview against the tune's
// time.
#include "conversion/tempo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/conversion_run.h"
#include "frame_table_tune.h"
#include "output/wav_preview.h"

namespace corvane {
namespace {

using testing::FrameTableTune;
using testing::loudPulseVoice1;
using testing::voice1Row;

constexpr std::uint16_t kPalFlags = 0x04;
constexpr std::uint16_t kNtscFlags = 0x08;

TEST(Tempo, TheStepsTimesInC64Frames) {
    struct Case {
        const Tempo* tempo;
        const char* clock;
        ResolutionMask mask;
        std::size_t step, first, last;
    };
    // Tune tempo: step k ends at (k + 1) (mask + 1) / 59.94 s and holds the
    // frames begun since the step before (a PAL frame lasts 1 / 50.125 s).
    const Case cases[] = {
        {&kTempo2600, "PAL", 0, 0, 0, 0},          {&kTempo2600, "PAL", 0, 1790, 1790, 1790},
        {&kTempo2600, "NTSC", 3, 1, 4, 7},         {&kTempo2600, "PAL", 15, 1790, 28640, 28655},
        {&kTuneTempo, "PAL", 0, 0, 0, 0},          {&kTuneTempo, "PAL", 0, 5, 5, 5},
        {&kTuneTempo, "PAL", 0, 6, 5, 5},  // no frame began: the 6th step holds frame 5 again
        {&kTuneTempo, "PAL", 0, 7, 6, 6},          {&kTuneTempo, "PAL", 0, 11, 10, 10},
        {&kTuneTempo, "PAL", 0, 1790, 1497, 1497}, {&kTuneTempo, "PAL", 3, 0, 0, 3},
        {&kTuneTempo, "PAL", 3, 1, 4, 6},          {&kTuneTempo, "PAL", 3, 2, 7, 10},
        {&kTuneTempo, "PAL", 3, 1790, 5988, 5990}, {&kTuneTempo, "NTSC", 0, 524, 524, 524},
        {&kTuneTempo, "NTSC", 0, 525, 524, 524},  // one frame held over in 525 steps
        {&kTuneTempo, "NTSC", 0, 526, 525, 525},   {&kTuneTempo, "NTSC", 0, 1790, 1787, 1787},
        {&kTuneTempo, "NTSC", 3, 1, 4, 7},         {&kTuneTempo, "NTSC", 3, 525, 2097, 2099},
    };
    for (const Case& c : cases) {
        const StepFrames steps =
            c.tempo->steps(c.mask, std::string(c.clock) == "PAL" ? kPalClock : kNtscClock);
        const std::string what = std::string(c.tempo->name) + " " + c.clock + " mask " +
                                 std::to_string(c.mask) + " step " + std::to_string(c.step);
        ASSERT_EQ(steps.size(), 1791u) << what;
        EXPECT_EQ(steps.first(c.step), c.first) << what;
        EXPECT_EQ(steps.last(c.step), c.last) << what;
    }
    // The frames a trace must hold: the last step's last frame and those before.
    EXPECT_EQ(kTempo2600.steps(3, kPalClock).frames(), 7164u);
    EXPECT_EQ(kTuneTempo.steps(0, kPalClock).frames(), 1498u);
    EXPECT_EQ(kTuneTempo.steps(3, kPalClock).frames(), 5991u);
    EXPECT_EQ(kTuneTempo.steps(0, kNtscClock).frames(), 1788u);
    EXPECT_EQ(kTuneTempo.steps(3, kNtscClock).frames(), 7151u);
}

TEST(Tempo, APalTuneAtItsOwnTempoDropsNoFrameAndHoldsOneInSixStepsEvenly) {
    const StepFrames steps = kTuneTempo.steps(0, kPalClock);
    std::vector<int> held(steps.frames());
    for (std::size_t k = 0; k < steps.size(); ++k) {
        for (std::size_t f = steps.first(k); f <= steps.last(k); ++f) ++held[f];
    }
    std::size_t lastTwice = 0;
    for (std::size_t f = 0; f < held.size(); ++f) {
        ASSERT_GE(held[f], 1) << "frame " << f << " dropped";
        ASSERT_LE(held[f], 2) << "frame " << f;
        if (held[f] == 2) {
            // 50.125 frames over 59.94 steps: one frame in 5 or 6 is held twice.
            if (lastTwice != 0) {
                EXPECT_GE(f - lastTwice, 5u) << f;
                EXPECT_LE(f - lastTwice, 6u) << f;
            }
            lastTwice = f;
        }
    }
}

TEST(Tempo, AConversionAtTheTunesTempoReadsTheFramesItsStepsHold) {
    // Voice 1's register names the frame that wrote it: $1000 + frame.
    for (const std::uint16_t flags : {kPalFlags, kNtscFlags}) {
        const SidClock clock = flags == kPalFlags ? kPalClock : kNtscClock;
        for (const ResolutionMask mask : {0, 3}) {
            SCOPED_TRACE((flags == kPalFlags ? "PAL mask " : "NTSC mask ") + std::to_string(mask));
            FrameTableTune tune;
            tune.flags = flags;
            tune.initWrites = loudPulseVoice1();
            tune.registers = {0, 1, 4};
            for (int f = 0; f < 7200; ++f) {
                tune.rows.push_back(voice1Row(static_cast<std::uint16_t>(0x1000 + f), 0x41));
            }
            const StepFrames steps = kTuneTempo.steps(mask, clock);
            for (const Arrangement* arrangement : kArrangements) {
                SCOPED_TRACE(arrangement->name);
                MinimalMachine machine(testing::kTestBudget);
                const TiaSoundTable sounds;
                const ConversionRequest request{
                    "table.sid", 1, mask, arrangement, Transposition{}, SongLength{}, &kTuneTempo};
                const Result<Conversion> done = runConversion(
                    TuneFile{"table.sid", tune.build().bytes()}, request, machine, sounds);
                ASSERT_TRUE(done) << done.message();
                // The machine ran as many frames as the steps hold, no more.
                EXPECT_EQ(done.value().frames, steps.frames());
                const Song& song = done.value().song;
                for (std::size_t k = 0; k < steps.size(); ++k) {
                    const SongStep& s = song.channels[0][k];
                    if (arrangement == &kRotate && k % 3 != 0) continue;  // voice 1's turns
                    ASSERT_EQ(s.voice, 1) << "step " << k;
                    // Rotate reads the step's last frame; audible the note
                    // heard most over its frames, of equals the later.
                    ASSERT_EQ(s.sidRegister, 0x1000 + steps.last(k)) << "step " << k;
                }
                // The preview plays the song's 1,791 steps at the 2600's rate,
                // which is now the tune's own time: as long as the frames the
                // machine played, to within one C64 frame.
                const Result<std::string> wav = previewWav(song);
                ASSERT_TRUE(wav) << wav.message();
                const double wavSeconds =
                    static_cast<double>(previewFrameCount(mask)) / kPreviewSampleRate;
                const double tuneSeconds = static_cast<double>(steps.frames()) / clock.frameHz;
                EXPECT_NEAR(wavSeconds, tuneSeconds, 1.0 / clock.frameHz);
            }
        }
    }
}

}  // namespace
}  // namespace corvane
