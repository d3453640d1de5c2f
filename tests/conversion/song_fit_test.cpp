// The fit summary: how much of what is heard a song keeps, and how far its
// tones are from the pitches it meant, from the trace and the song alone.
#include "conversion/song_fit.h"

#include <gtest/gtest.h>

#include <cmath>

#include "conversion/audible_arrangement.h"
#include "conversion/rotate_arrangement.h"
#include "conversion/transposition.h"
#include "made_up_trace.h"

namespace corvane {
namespace {

using testing::heldNote;
using testing::madeUpSong;
using testing::palRegister;

// The fit of a song made at the 2600's tempo from the trace, as a run makes it.
SongFit songFit(const SidTrace& trace, const Song& song) {
    const HeardTrace heard = hearVoices(trace);
    return corvane::songFit(hearSteps(heard, kTempo2600.steps(song.mask, heard.clock)), song);
}

// The CSV's cents column for a step.
double centsOff(const SongStep& step) {
    return std::fabs(1200.0 *
                     std::log2(kTiaSounds[static_cast<std::size_t>(step.toneIndex)].frequencyHz /
                               (step.centiHz / 100.0)));
}

TEST(SongFit, ALoneHeldNoteIsKeptTwoStepsInThreeByRotateAndAlwaysByAudible) {
    // 440 Hz on a PAL C64 ($1D45, 440.02 Hz): audible plays LEAD_A4 (436.7
    // Hz); rotate reads
    // the register as 456.84 Hz and plays LEAD_Aw4 (476.4 Hz).
    const SidTrace trace = madeUpSong([](int, SidFrame& frame) {
        frame.sid.voices[0] = heldNote(palRegister(440.0), kControlPulse);
    });
    const TiaSoundTable sounds;

    const Song rotate = arrangeRotate(trace, 0, sounds);
    const SongFit r = songFit(trace, rotate);
    EXPECT_EQ(r.audibleSteps, 1791);
    EXPECT_EQ(r.keptSteps, 1194);  // voice 1 is on a channel at steps 1, 3, 4, 6, 7, ...
    EXPECT_NEAR(r.keptShare, 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(r.meanCentsError, centsOff(rotate.channels[0][0]), 1e-9);
    EXPECT_NEAR(r.meanCentsError, 72.6, 0.1);

    const Song audible = arrangeAudible(trace, 0, sounds);
    const SongFit a = songFit(trace, audible);
    EXPECT_EQ(a.audibleSteps, 1791);
    EXPECT_EQ(a.keptSteps, 1791);
    EXPECT_EQ(a.keptShare, 1.0);
    EXPECT_NEAR(a.meanCentsError, centsOff(audible.channels[0][0]), 1e-9);
    EXPECT_NEAR(a.meanCentsError, 13.2, 0.1);
    // One pure tone throughout is in tune with itself: what transposition
    // weighs of it is its detune alone.
    const HeardSteps heard = hearSteps(hearVoices(trace), kTempo2600.steps(0, kPalClock));
    EXPECT_NEAR(transpositionCost(heard, audible, 0.0).cost, kDetuneShare * a.meanCentsError, 1e-9);
}

TEST(SongFit, ANotePlayedAnOctaveAwayIsMatchedInThatOctave) {
    // A#6 (1864.7 Hz): audible plays SQUARE_Aw5 (924.7 Hz), the note an
    // octave down 14 cents flat, rather than SQUARE_H6, 91 cents sharp.
    const SidTrace trace = madeUpSong([](int, SidFrame& frame) {
        frame.sid.voices[0] = heldNote(palRegister(1864.7), kControlPulse);
    });
    const Song audible = arrangeAudible(trace, 0, TiaSoundTable());
    const SongStep& step = audible.channels[0][0];
    EXPECT_EQ(kTiaSounds[static_cast<std::size_t>(step.toneIndex)].name, "SQUARE_Aw5");
    EXPECT_NEAR(step.centiHz / 100.0, 1864.7 / 2, 0.5);
    EXPECT_NEAR(songFit(trace, audible).meanCentsError, 14.2, 0.3);
}

// A voice whose frequency register is 2 runs its oscillator about once in
// eight seconds: the speaker moves, but no one hears a note to keep or miss,
// whatever tone a channel gives it.
TEST(SongFit, APitchBelowHearingIsNoNote) {
    const TiaSoundTable sounds;
    const SidTrace crawl =
        madeUpSong([](int, SidFrame& frame) { frame.sid.voices[1] = heldNote(2, kControlPulse); });
    const SongFit alone = songFit(crawl, arrangeAudible(crawl, 0, sounds));
    EXPECT_EQ(alone.audibleSteps, 0);
    EXPECT_EQ(alone.meanCentsError, 0.0);

    const SidTrace beside = madeUpSong([](int, SidFrame& frame) {
        frame.sid.voices[0] = heldNote(palRegister(440.0), kControlPulse);
        frame.sid.voices[1] = heldNote(2, kControlPulse);
    });
    const Song song = arrangeAudible(beside, 0, sounds);
    const SongFit fit = songFit(beside, song);
    EXPECT_EQ(fit.audibleSteps, 1791);
    EXPECT_EQ(fit.keptShare, 1.0);
    EXPECT_NEAR(fit.meanCentsError, 13.2, 0.1);  // LEAD_A4's alone
}

TEST(SongFit, OnlyStepsWithAHeardNoteCountAndADrumOnlyStepIsNotCounted) {
    // Voice 1 is heard for the first 100 frames; voice 2 is a drum struck
    // and released at frame 200, heard in that frame only: a step with no
    // note in it, which the audible arrangement plays as a drum.
    const SidTrace trace = madeUpSong([](int f, SidFrame& frame) {
        frame.sid.voices[0] = heldNote(palRegister(440.0), kControlPulse);
        if (f >= 100) frame.sid.voices[0].control &= ~kControlGate;
        frame.sid.voices[1] = heldNote(0x2000, kControlNoise, 0x08, 0x00);
        if (f != 200) frame.sid.voices[1].control &= ~kControlGate;
    });
    const TiaSoundTable sounds;
    const Song audible = arrangeAudible(trace, 0, sounds);
    ASSERT_TRUE(audible.channels[0][200].drum);
    const SongFit fit = songFit(trace, audible);
    EXPECT_EQ(fit.audibleSteps, 100);
    EXPECT_EQ(fit.keptSteps, 100);
    EXPECT_NEAR(fit.meanCentsError, 13.2, 0.1);

    Song silent = audible;
    for (auto& channel : silent.channels) channel.assign(channel.size(), SongStep{});
    const SongFit none = songFit(trace, silent);
    EXPECT_EQ(none.audibleSteps, 100);
    EXPECT_EQ(none.keptSteps, 0);
    EXPECT_EQ(none.keptShare, 0.0);
    EXPECT_EQ(none.meanCentsError, 0.0);

    // Nothing heard, nothing lost.
    const SongFit quiet = songFit(madeUpSong([](int, SidFrame&) {}), silent);
    EXPECT_EQ(quiet.audibleSteps, 0);
    EXPECT_EQ(quiet.keptShare, 1.0);
}

}  // namespace
}  // namespace corvane
