// Transposition: a fixed shift in semitones moves every pitch before it is
// matched, and the automatic one finds the key the TIA's tones fit best,
// never a worse one than the tune's own.
#include "conversion/transposition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "conversion/audible_arrangement.h"
#include "conversion/conversion_run.h"
#include "conversion/rotate_arrangement.h"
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

// A melody on six tones of four families, written `above` semitones above
// them for an NTSC C64 (whose clock is the one rotate reads every tune at).
FrameTableTune melodyAboveTheTones(double above) {
    FrameTableTune tune;
    tune.flags = 0x08;  // NTSC
    tune.initWrites = loudPulseVoice1();
    tune.registers = {0, 1, 4};
    const char* tones[] = {"LEAD_C4", "SAW_D4", "LEAD_E4", "BASS_E3", "LEAD_G4", "SQUARE_C5"};
    for (int frame = 0; frame < kChannelSteps; ++frame) {
        const char* tone = tones[frame / 24 % 6];
        const double hz = kTiaSounds[static_cast<std::size_t>(toneIndex(tone))].frequencyHz *
                          std::exp2(above / 12);
        const auto reg = static_cast<std::uint16_t>(std::lround(hz * 16'777'216.0 / 1'022'727.0));
        // Each note lasts 24 frames, its gate off for the last 2.
        const std::uint8_t control = frame % 24 < 22 ? 0x41 : 0x40;
        tune.rows.push_back(voice1Row(reg, control));
    }
    return tune;
}

TEST(Transposition, AMelodyWrittenFortyCentsAboveTheTonesIsFoundThere) {
    // Each note 40 cents sharp of its tone (or nearer another, further off):
    // 0.4 semitones down puts every one on its tone.
    for (const Arrangement* arrangement : kArrangements) {
        SCOPED_TRACE(arrangement->name);
        const FrameTableTune tune = melodyAboveTheTones(0.4);
        const Result<Conversion> home = tune.convert(arrangement);
        const Result<Conversion> found = tune.convert(arrangement, {true, 0.0});
        ASSERT_TRUE(home) << home.message();
        ASSERT_TRUE(found) << found.message();
        EXPECT_EQ(found.value().semitones, -0.4);
        EXPECT_GT(home.value().fit.meanCentsError, 10.0);
        EXPECT_LT(found.value().fit.meanCentsError, 0.5);
        EXPECT_EQ(found.value().song.channels,
                  tune.convert(arrangement, {false, -0.4}).value().song.channels);
    }
}

TEST(Transposition, ASmallGainDoesNotBuyALargeShift) {
    // 2.5 semitones above the tones, the notes land on others within about
    // 17 cents: 2.5 semitones down would put them on their tones, but a
    // shift must gain more per semitone than that.
    for (const Arrangement* arrangement : kArrangements) {
        SCOPED_TRACE(arrangement->name);
        const FrameTableTune tune = melodyAboveTheTones(2.5);
        const Result<Conversion> found = tune.convert(arrangement, {true, 0.0});
        const Result<Conversion> exact = tune.convert(arrangement, {false, -2.5});
        ASSERT_TRUE(found) << found.message();
        ASSERT_TRUE(exact) << exact.message();
        EXPECT_LT(exact.value().fit.meanCentsError, 0.5);
        EXPECT_GT(std::fabs(found.value().semitones + 2.5), 1.0);
    }
}

TEST(Transposition, TheAutomaticShiftNeverMovesAMelodyIntoTheNoisyFamily) {
    // A bass line 4.5 semitones above BUZZ_H0, BUZZ_A0, BUZZ_Gw0 and
    // BUZZ_G0 (NTSC, so rotate reads it at its pitch too): at home it plays
    // on BASS, about 20 cents off; 4.5 semitones down every note would sit
    // on its BUZZ tone, which the distance in cents alone would choose.
    const double buzz[] = {30.7, 28.2, 26.0, 24.1};
    const SidTrace trace = madeUpSong(
        [&](int f, SidFrame& frame) {
            const double hz = buzz[f / 12 % 4] * std::exp2(4.5 / 12);
            frame.sid.voices[0] =
                heldNote(static_cast<std::uint16_t>(std::lround(hz * 16'777'216.0 / 1'022'727.0)),
                         kControlPulse);
            if (f % 12 == 0) frame.gateEvents[0] = kGateSwitchedOff | kGateSwitchedOn;
        },
        VideoClock::Ntsc);
    const TiaSoundTable sounds;
    const HeardTrace heard = hearVoices(trace);
    const StepFrames steps = kTempo2600.steps(0, heard.clock);
    const HeardSteps heardSteps = hearSteps(heard, steps);
    auto onBuzz = [](const Song& song) {
        int notes = 0;
        for (const auto& channel : song.channels) {
            for (const SongStep& s : channel) {
                notes += s.toneIndex != 0 && tiaFamily(s.toneIndex).prefix == "BUZZ";
            }
        }
        return notes;
    };
    for (const Arrangement* arrangement : kArrangements) {
        SCOPED_TRACE(arrangement->name);
        const auto arranger = arrangement->prepare({trace, heard, steps, sounds});
        ASSERT_EQ(onBuzz(arranger->song(0.0)), 0);
        // The nearest fit in cents alone lies on BUZZ.
        double nearest = 0.0;
        double least = songFit(heardSteps, arranger->song(0.0)).meanCentsError;
        for (int k = -60; k <= 60; ++k) {
            const double error = songFit(heardSteps, arranger->song(k / 10.0)).meanCentsError;
            if (error < least) {
                least = error;
                nearest = k / 10.0;
            }
        }
        EXPECT_GT(onBuzz(arranger->song(nearest)), 1000) << nearest;
        const TranspositionChoice choice = chooseTransposition(heardSteps, *arranger);
        EXPECT_EQ(onBuzz(arranger->song(choice.semitones)), 0) << choice.semitones;
    }
}

// Runs the automatic search on a trace for every arrangement; those in
// `mustImprove` must find a better key.
void expectNeverWorse(const SidTrace& trace, const char* what,
                      std::vector<const Arrangement*> mustImprove = {}) {
    const TiaSoundTable sounds;
    const HeardTrace heard = hearVoices(trace);
    const StepFrames steps = kTempo2600.steps(0, heard.clock);
    const HeardSteps heardSteps = hearSteps(heard, steps);
    for (const Arrangement* arrangement : kArrangements) {
        SCOPED_TRACE(arrangement->name);
        const auto arranger = arrangement->prepare({trace, heard, steps, sounds});
        const TranspositionChoice choice = chooseTransposition(heardSteps, *arranger);
        const TranspositionCost home = transpositionCost(heardSteps, arranger->song(0.0), 0.0);
        EXPECT_EQ(choice.untransposed, home) << what;
        EXPECT_EQ(choice.chosen,
                  transpositionCost(heardSteps, arranger->song(choice.semitones), choice.semitones))
            << what;
        EXPECT_LE(choice.chosen.cost, home.cost) << what;
        EXPECT_LE(choice.chosen.noisyShare, home.noisyShare) << what;
        EXPECT_GE(choice.semitones, -6.0) << what;
        EXPECT_LE(choice.semitones, 6.0) << what;
        if (std::find(mustImprove.begin(), mustImprove.end(), arrangement) != mustImprove.end()) {
            EXPECT_LT(choice.chosen.cost, home.cost) << what;
            EXPECT_LT(songFit(heardSteps, arranger->song(choice.semitones)).meanCentsError,
                      songFit(heardSteps, arranger->song(0.0)).meanCentsError)
                << what;
        }
        if (choice.chosen == home) {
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
    // The example tune: rotate reads it 4 % sharp and gains by a shift; the
    // audible arrangement's 10 cents are not worth a shift of semitones.
    expectNeverWorse(trace.value(), "the example tune", {&kRotate});

    Result<SidTrace> melody = machine.trace(
        TuneFile{"melody.sid", melodyAboveTheTones(0.4).build().bytes()}, {1, framesFor(0)});
    ASSERT_TRUE(melody) << melody.message();
    expectNeverWorse(melody.value(), "the melody above the tones", {&kRotate, &kAudible});

    expectNeverWorse(walkingVoice(), "a walking voice");
    expectNeverWorse(madeUpSong([](int f, SidFrame& frame) {
                         frame.sid.voices[0] = heldNote(palRegister(440.0), kControlPulse);
                         frame.sid.voices[1] = heldNote(0x2000, kControlNoise, 0x08, 0x00);
                         if (f % 25 >= 5) frame.sid.voices[1].control &= ~kControlGate;
                     }),
                     "a drum under a held note");
    // A note right on a tone has nothing to gain; the search stays at 0.
    expectNeverWorse(madeUpSong([](int, SidFrame& frame) {
                         frame.sid.voices[0] = heldNote(palRegister(524.0), kControlPulse);
                     }),
                     "a note on SQUARE_C5");
    // Nothing heard: nothing to fit.
    expectNeverWorse(madeUpSong([](int, SidFrame& frame) { frame.sid.modeVolume = 0; }), "silence");
}

// Both front ends read a typed shift this way: within two octaves, decimals
// and a "+" allowed, or "auto"; anything else is no shift at all.
TEST(Transposition, ATypedShiftIsANumberOfSemitonesWithinTwoOctavesOrAuto) {
    const struct {
        const char* text;
        bool read;
        bool automatic;
        double semitones;
    } cases[] = {
        {"0", true, false, 0.0},     {"-2.5", true, false, -2.5}, {"+7", true, false, 7.0},
        {"24", true, false, 24.0},   {"-24", true, false, -24.0}, {"auto", true, true, 0.0},
        {"24.1", false, false, 0.0}, {"", false, false, 0.0},     {"3x", false, false, 0.0},
        {" 3", false, false, 0.0},   {"Auto", false, false, 0.0}, {"nan", false, false, 0.0},
        {"inf", false, false, 0.0},  {"+-1", false, false, 0.0},
    };
    for (const auto& c : cases) {
        const std::optional<Transposition> read = parseTransposition(c.text);
        ASSERT_EQ(read.has_value(), c.read) << '"' << c.text << '"';
        if (!read) continue;
        EXPECT_EQ(read->automatic, c.automatic) << c.text;
        EXPECT_EQ(read->semitones, c.semitones) << c.text;
    }
}

}  // namespace
}  // namespace corvane
