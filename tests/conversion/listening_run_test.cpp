// Whole conversions of hand-made tunes with the audible arrangement: the
// machine's trace carries what init wrote, the header's clock reaches the
// pitch, and the request's arrangement and transposition reach the song.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "conversion/audible_arrangement.h"
#include "conversion/rotate_arrangement.h"
#include "frame_table_tune.h"

namespace corvane {
namespace {

using testing::contains;
using testing::FrameTableTune;
using testing::loudPulseVoice1;
using testing::voice1Row;

// Every row carries the same control byte with the gate set, so the note is struck once and then
// held at its sustain level, with no second attack.
constexpr std::uint8_t kPulseGateOn = kControlPulse | kControlGate;

// Voice 1 holds $1AD0 for the whole song.
FrameTableTune heldNoteTune(std::uint16_t flags = 0) {
    FrameTableTune tune;
    tune.initWrites = loudPulseVoice1();
    // The order must match the bytes voice1Row returns: frequency low, frequency high, control.
    // The pulse width stays as init set it, because play never writes register 3.
    tune.registers = {0, 1, 4};
    // One row per frame at mask 0. A shorter table would run into the zeros after it, dropping the
    // gate and the frequency before the song ends.
    tune.rows.assign(kChannelSteps, voice1Row(0x1AD0, kPulseGateOn));
    tune.flags = flags;
    return tune;
}

// A step holds only an index, and the TiaSoundTable inside convert() is gone once it returns, so
// the name is looked up in kTiaSounds.
std::string toneName(const SongStep& step) {
    return std::string(kTiaSounds[static_cast<std::size_t>(step.toneIndex)].name);
}

TEST(ListeningRun, ATuneThatSetsItsVolumeAndEnvelopeInInitIsHeard) {
    const Result<Conversion> heard = heldNoteTune().convert(&kAudible);
    ASSERT_TRUE(heard) << heard.message();
    for (const SongStep& step : heard.value().song.channels[0]) {
        ASSERT_EQ(step.voice, 1);
        ASSERT_EQ(toneName(step), "LEAD_G4");
    }
    // Even the first step counts: attack 0 peaks in 2 ms, well within a frame, and sustain 10 then
    // holds the level at 170 of 255.
    EXPECT_EQ(heard.value().fit.audibleSteps, kChannelSteps);
    EXPECT_EQ(heard.value().fit.keptSteps, kChannelSteps);

    // Without init's volume the SID is mute, however the play routine gates.
    FrameTableTune mute = heldNoteTune();
    // Relies on loudPulseVoice1() listing register 24, the volume, first; the envelope and pulse
    // width writes stay.
    mute.initWrites.erase(mute.initWrites.begin());
    const Result<Conversion> silent = mute.convert(&kAudible);
    ASSERT_TRUE(silent) << silent.message();
    EXPECT_TRUE(silent.value().song.allSilent());
    EXPECT_EQ(silent.value().fit.audibleSteps, 0);
}

TEST(ListeningRun, TheSameRegistersSoundAtEachHeadersClockAndRotateKeepsItsOwn) {
    struct Case {
        std::uint16_t flags;
        const char* clock;
        int centiHz;
        const char* tone;
    };
    // The clock sits in bits 2-3 of the flags, so 0x04 is 1 (PAL) and 0x08 is 2 (NTSC). On PAL,
    // $1AD0 is 6864 * 985248 / 16777216 = 403.09 Hz.
    for (const Case c :
         {Case{0x04, "PAL", 40309, "LEAD_G4"}, Case{0x08, "NTSC", 41842, "SAW_Gw4"}}) {
        SCOPED_TRACE(c.clock);
        const FrameTableTune tune = heldNoteTune(c.flags);
        const Result<Conversion> audible = tune.convert(&kAudible);
        ASSERT_TRUE(audible) << audible.message();
        EXPECT_EQ(videoClockName(audible.value().header.clock), c.clock);
        const SongStep& step = audible.value().song.channels[0][100];
        EXPECT_EQ(step.centiHz, c.centiHz);
        EXPECT_EQ(toneName(step), c.tone);
        // Rotate reads every tune at its one constant: $1AD0 is 418.50 Hz.
        const Result<Conversion> rotate = tune.convert();
        ASSERT_TRUE(rotate) << rotate.message();
        // Rotate gives channel 1 voice 1 only at indexes divisible by three, so 99 holds the note
        // while 100 would hold the unused voice 2. Audible stays on voice 1, so index 100 serves
        // above.
        EXPECT_EQ(rotate.value().song.channels[0][99].centiHz, 41849);
        EXPECT_EQ(toneName(rotate.value().song.channels[0][99]), "SAW_Gw4");
    }
}

TEST(ListeningRun, TheRequestsArrangementAndTranspositionReachTheSong) {
    const TiaSoundTable sounds;
    const FrameTableTune tune = heldNoteTune();
    MinimalMachine machine;
    // The expected songs come from calling the arrangements directly on a trace of the same tune
    // bytes, so a difference below points to how the run passes its request on.
    Result<SidTrace> trace =
        machine.trace(TuneFile{"table.sid", tune.build().bytes()}, {1, framesFor(0)});
    ASSERT_TRUE(trace) << trace.message();
    struct Case {
        const Arrangement* arrangement;
        double semitones;
        Song song;
    };
    // Each shift appears both in the direct call and in the request built from semitones; the
    // first entry doubles as the expected default further down.
    const Case cases[] = {
        {&kRotate, 0.0, arrangeRotate(trace.value(), 0, sounds)},
        {&kAudible, 0.0, arrangeAudible(trace.value(), 0, sounds)},
        {&kRotate, -2.5, arrangeRotate(trace.value(), 0, sounds, -2.5)},
        {&kAudible, 7.0, arrangeAudible(trace.value(), 0, sounds, 7.0)},
    };
    for (const Case& c : cases) {
        const Result<Conversion> done = tune.convert(c.arrangement, {false, c.semitones});
        ASSERT_TRUE(done) << done.message();
        EXPECT_EQ(done.value().song.channels, c.song.channels);
        EXPECT_EQ(done.value().semitones, c.semitones);
    }
    // A request that names neither is rotate at the tune's own key.
    const Result<Conversion> plain = runConversion(TuneFile{"table.sid", tune.build().bytes()},
                                                   {"table.sid", 1, 0}, machine, sounds);
    ASSERT_TRUE(plain) << plain.message();
    EXPECT_EQ(plain.value().song.channels, cases[0].song.channels);
    EXPECT_EQ(plain.value().semitones, 0.0);
}

TEST(ListeningRun, ATranspositionBeyondTwoOctavesOrNotANumberIsRefused) {
    // NaN needs its own case because it compares false with both limits, so a plain out-of-range
    // test would let it through.
    for (const double semitones : {24.5, -25.0, std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity()}) {
        const Result<Conversion> done = heldNoteTune().convert(&kRotate, {false, semitones});
        ASSERT_FALSE(done) << semitones;
        EXPECT_TRUE(contains(done.message(), "transposition")) << done.message();
    }
    // Both limits are inclusive: exactly two octaves either way is accepted.
    for (const double semitones : {24.0, -24.0}) {
        EXPECT_TRUE(heldNoteTune().convert(&kRotate, {false, semitones})) << semitones;
    }
}

}  // namespace
}  // namespace corvane
