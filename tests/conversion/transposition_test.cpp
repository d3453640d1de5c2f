// Transposition: a fixed shift in semitones moves every pitch before it is
// matched, and the automatic one finds the key the TIA's tones fit best,
// never a worse one than the tune's own.
#include "conversion/transposition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "conversion/arrangement.h"
#include "conversion/audible_arrangement.h"
#include "conversion/conversion_run.h"
#include "conversion/song_fit.h"
#include "emulation/minimal_machine.h"
#include "frame_table_tune.h"
#include "made_up_trace.h"

namespace corvane {
namespace {

using testing::FrameTableTune;
using testing::heldNote;
using testing::loudPulseVoice1;
using testing::madeUpSong;
using testing::palRegister;
using testing::voice1Row;

int toneIndex(const char* name) {
    for (std::size_t k = 0; k < kTiaSounds.size(); ++k) {
        if (kTiaSounds[k].name == name) return static_cast<int>(k);
    }
    ADD_FAILURE() << name;
    return 0;
}

// A made-up trace in which voice 1 walks through many registers.
SidTrace walkingVoice() {
    return madeUpSong([](int f, SidFrame& frame) {
        frame.sid.voices[0] = heldNote(static_cast<std::uint16_t>(0x0400 + 37 * f), kControlPulse);
    });
}

TEST(Transposition, RotateShiftsEveryPitchByTheFactorOfItsSemitones) {
    const TiaSoundTable sounds;
    const SidTrace trace = walkingVoice();
    const Song untransposed = arrangeRotate(trace, 0, sounds);
    for (const double semitones : {0.0, 12.0, -12.0, -2.5, 7.3, 24.0}) {
        SCOPED_TRACE(semitones);
        const Song song = arrangeRotate(trace, 0, sounds, semitones);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            for (std::size_t step = 0; step < song.channels[ch].size(); ++step) {
                const SongStep& s = song.channels[ch][step];
                ASSERT_EQ(s.centiHz, static_cast<int>(std::trunc(s.sidRegister * 6.097 *
                                                                 std::exp2(semitones / 12))));
                ASSERT_EQ(s.toneIndex, sounds.findNearestSound(s.centiHz));
                ASSERT_EQ(s.voice, untransposed.channels[ch][step].voice);
            }
        }
    }
    // No shift is exactly the classic reading, bit for bit.
    EXPECT_EQ(arrangeRotate(trace, 0, sounds, 0.0).channels, untransposed.channels);
}

TEST(Transposition, AnOctaveUpDoublesEveryAudiblePitchAndFindsTheOctavesTone) {
    const TiaSoundTable sounds;
    // 262 Hz is LEAD_C4 and SAW_C4; 524 Hz is SQUARE_C5, SAW_C5 and LEAD_C5.
    const SidTrace trace = madeUpSong([](int, SidFrame& frame) {
        frame.sid.voices[0] = heldNote(palRegister(262.0), kControlSawtooth);
    });
    const Song home = arrangeAudible(trace, 0, sounds);
    const Song up = arrangeAudible(trace, 0, sounds, 12.0);
    EXPECT_EQ(home.channels[0][0].toneIndex, toneIndex("SAW_C4"));
    EXPECT_EQ(up.channels[0][0].toneIndex, toneIndex("SQUARE_C5"));
    EXPECT_NEAR(up.channels[0][0].centiHz, 2 * home.channels[0][0].centiHz, 1);
    EXPECT_EQ(up.channels[0][0].sidRegister, home.channels[0][0].sidRegister);
}

// A melody on six tones of four families, written 2.5 semitones above them
// for an NTSC C64 (whose clock is the one rotate reads every tune at): both
// arrangements should find it 2.5 semitones down.
FrameTableTune melodyAboveTheTones() {
    FrameTableTune tune;
    tune.flags = 0x08;  // NTSC
    tune.initWrites = loudPulseVoice1();
    tune.registers = {0, 1, 4};
    const char* tones[] = {"LEAD_C4", "SAW_D4", "LEAD_E4", "BASS_E3", "LEAD_G4", "SQUARE_C5"};
    for (int frame = 0; frame < kChannelSteps; ++frame) {
        const char* tone = tones[frame / 24 % 6];
        const double hz =
            kTiaSounds[static_cast<std::size_t>(toneIndex(tone))].frequencyHz * std::exp2(2.5 / 12);
        const auto reg = static_cast<std::uint16_t>(std::lround(hz * 16'777'216.0 / 1'022'727.0));
        // Each note lasts 24 frames, its gate off for the last 2.
        const std::uint8_t control = frame % 24 < 22 ? 0x41 : 0x40;
        tune.rows.push_back(voice1Row(reg, control));
    }
    return tune;
}

TEST(Transposition, AMelodyWrittenTwoAndAHalfSemitonesAboveTheTonesIsFoundThere) {
    for (const Arrangement arrangement : {Arrangement::Rotate, Arrangement::Audible}) {
        SCOPED_TRACE(arrangement == Arrangement::Rotate ? "rotate" : "audible");
        const FrameTableTune tune = melodyAboveTheTones();
        const Result<Conversion> home = tune.convert(arrangement);
        const Result<Conversion> found = tune.convert(arrangement, {true, 0.0});
        ASSERT_TRUE(home) << home.message();
        ASSERT_TRUE(found) << found.message();
        EXPECT_EQ(found.value().semitones, -2.5);
        EXPECT_GT(home.value().fit.meanCentsError, 10.0);
        EXPECT_LT(found.value().fit.meanCentsError, 0.5);
        EXPECT_EQ(found.value().song.channels,
                  tune.convert(arrangement, {false, -2.5}).value().song.channels);
    }
}

// Runs the automatic search on a trace for both arrangements.
void expectNeverWorse(const SidTrace& trace, const char* what, bool mustImprove) {
    const TiaSoundTable sounds;
    const HeardTrace heard = hearVoices(trace);
    const AudibleArrangement audible(heard, 0, sounds);
    const std::function<Song(double)> arrangements[] = {
        [&](double s) { return arrangeRotate(trace, 0, sounds, s); },
        [&](double s) { return audible.song(s); },
    };
    for (const auto& arrange : arrangements) {
        const TranspositionChoice choice = chooseTransposition(heard, arrange);
        const double home = loudnessWeightedCentsError(heard, arrange(0.0));
        EXPECT_EQ(choice.untransposedWeightedCentsError, home) << what;
        EXPECT_EQ(choice.weightedCentsError,
                  loudnessWeightedCentsError(heard, arrange(choice.semitones)))
            << what;
        EXPECT_LE(choice.weightedCentsError, home) << what;
        EXPECT_GE(choice.semitones, -6.0) << what;
        EXPECT_LE(choice.semitones, 6.0) << what;
        if (mustImprove) {
            EXPECT_LT(choice.weightedCentsError, home) << what;
            EXPECT_LT(songFit(heard, arrange(choice.semitones)).meanCentsError,
                      songFit(heard, arrange(0.0)).meanCentsError)
                << what;
        }
        if (choice.weightedCentsError == home) {
            EXPECT_EQ(choice.semitones, 0.0) << what;
        }
    }
}

TEST(Transposition, TheAutomaticShiftLowersTheErrorOfTheExampleTuneAndIsNeverWorseThanNone) {
    MinimalMachine machine;
    Result<TuneFile> example = readTuneFile(CORVANE_EXAMPLE_TUNE);
    ASSERT_TRUE(example) << example.message();
    Result<SidTrace> trace = machine.trace(example.value(), {1, framesFor(0)});
    ASSERT_TRUE(trace) << trace.message();
    expectNeverWorse(trace.value(), "the example tune", true);

    Result<SidTrace> melody = machine.trace(
        TuneFile{"melody.sid", melodyAboveTheTones().build().bytes()}, {1, framesFor(0)});
    ASSERT_TRUE(melody) << melody.message();
    expectNeverWorse(melody.value(), "the melody above the tones", true);

    expectNeverWorse(walkingVoice(), "a walking voice", false);
    expectNeverWorse(madeUpSong([](int f, SidFrame& frame) {
                         frame.sid.voices[0] = heldNote(palRegister(440.0), kControlPulse);
                         frame.sid.voices[1] = heldNote(0x2000, kControlNoise, 0x08, 0x00);
                         if (f % 25 >= 5) frame.sid.voices[1].control &= ~kControlGate;
                     }),
                     "a drum under a held note", false);
    // A note right on a tone has nothing to gain; the search stays at 0.
    expectNeverWorse(madeUpSong([](int, SidFrame& frame) {
                         frame.sid.voices[0] = heldNote(palRegister(524.0), kControlPulse);
                     }),
                     "a note on SQUARE_C5", false);
    // Nothing heard: nothing to fit.
    expectNeverWorse(madeUpSong([](int, SidFrame& frame) { frame.sid.modeVolume = 0; }), "silence",
                     false);
}

}  // namespace
}  // namespace corvane
