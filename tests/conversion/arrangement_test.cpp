// The rotate arrangement reads a trace: at the last frame of each step,
// channel 1 takes voice s mod 3 and channel 2 voice (s + 1) mod 3.
#include <gtest/gtest.h>

#include "conversion/rotate_arrangement.h"

namespace corvane {
namespace {

SidFrame frameWith(std::uint16_t v1, std::uint16_t v2, std::uint16_t v3) {
    SidFrame frame;
    frame.sid.voices[0].freq = v1;
    frame.sid.voices[1].freq = v2;
    frame.sid.voices[2].freq = v3;
    return frame;
}

TEST(RotateArrangement, ReadsTheLastFrameOfEachStepInRotation) {
    // Six frames at 1:2: steps 1-3 read frames 2, 4 and 6; the frames between
    // (all $FFFF) are never read, and the steps past the trace are silent.
    SidTrace trace;
    for (int step = 0; step < 3; ++step) {
        trace.frames.push_back(frameWith(0xFFFF, 0xFFFF, 0xFFFF));
        const auto k = static_cast<std::uint16_t>(0x1000 * (step + 1));
        trace.frames.push_back(
            frameWith(k, static_cast<std::uint16_t>(k + 1), static_cast<std::uint16_t>(k + 2)));
    }
    const Song song = arrangeRotate(trace, 1, TiaSoundTable());

    EXPECT_EQ(song.mask, 1);
    ASSERT_EQ(song.channels[0].size(), 1791u);
    ASSERT_EQ(song.channels[1].size(), 1791u);
    struct Expect {
        int step, channel, voice;
        std::uint16_t reg;
    };
    for (const Expect e :
         {Expect{0, 0, 1, 0x1000}, Expect{0, 1, 2, 0x1001}, Expect{1, 0, 2, 0x2001},
          Expect{1, 1, 3, 0x2002}, Expect{2, 0, 3, 0x3002}, Expect{2, 1, 1, 0x3000}}) {
        const SongStep& s =
            song.channels[static_cast<std::size_t>(e.channel)][static_cast<std::size_t>(e.step)];
        EXPECT_EQ(s.voice, e.voice) << "step " << e.step + 1 << " channel " << e.channel + 1;
        EXPECT_EQ(s.sidRegister, e.reg) << "step " << e.step + 1 << " channel " << e.channel + 1;
        EXPECT_EQ(s.centiHz, static_cast<int>(e.reg * kFreqToCentiHz));
        EXPECT_EQ(s.toneIndex, TiaSoundTable().findNearestSound(s.centiHz));
    }
    // $1000 reads 249.73 Hz: LEAD_H3 (249.5 Hz).
    EXPECT_EQ(kTiaSounds[static_cast<std::size_t>(song.channels[0][0].toneIndex)].name, "LEAD_H3");
    for (std::size_t step = 3; step < 1791; ++step) {
        ASSERT_EQ(song.channels[0][step].toneIndex, 0) << step;
        ASSERT_EQ(song.channels[1][step].toneIndex, 0) << step;
    }
}

}  // namespace
}  // namespace corvane
