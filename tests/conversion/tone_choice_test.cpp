// Tones chosen by ear: notes on the families that sound as a clear pitch,
// nearest in cents, keeping their family and holding through vibrato; drums
// on NOISE and ENGINE by how fast the SID's noise runs.
#include "conversion/tone_choice.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

std::string nameOf(int tone) {
    return std::string(kTiaSounds[static_cast<std::size_t>(tone)].name);
}

int indexOf(const std::string& name) {
    for (std::size_t k = 0; k < kTiaSounds.size(); ++k) {
        if (kTiaSounds[k].name == name) return static_cast<int>(k);
    }
    ADD_FAILURE() << name;
    return 0;
}

class NoteTonesTest : public ::testing::Test {
  protected:
    const TiaSoundTable sounds_;
    const NoteTones tones_{sounds_};
};

TEST_F(NoteTonesTest, NotesNeverGoToTheNoiseFamiliesNorToPitfallsCopiesOfBass) {
    // Every pitch from 10 Hz to 8 kHz, a cent apart.
    for (double cents = pitchCents(10.0); cents < pitchCents(8000.0); cents += 1.0) {
        const std::string name = nameOf(tones_.nearest(cents, kNoFamily).tone);
        ASSERT_TRUE(name.rfind("SQUARE", 0) == 0 || name.rfind("SAW", 0) == 0 ||
                    name.rfind("BASS", 0) == 0 || name.rfind("LEAD", 0) == 0 ||
                    name.rfind("BUZZ", 0) == 0)
            << name << " at " << std::exp2(cents / 1200) << " Hz";
    }
    // BASS_H3 and PITFALL_H3 are both 253.5 Hz; even a voice that played
    // PITFALL (it cannot have) gets BASS.
    EXPECT_EQ(nameOf(tones_.nearest(pitchCents(253.5), 4).tone), "BASS_H3");
}

TEST_F(NoteTonesTest, TheNearestToneIsNearestInCentsNotInHertz) {
    struct Case {
        double hz;
        const char* tone;
        const char* nearestInHertz;
    };
    // Between two tones the ear's midpoint lies below the hertz midpoint.
    for (const Case c :
         {Case{456.3, "LEAD_Aw4", "LEAD_A4"}, Case{4560.0, "SQUARE_E8", "SQUARE_H7"}}) {
        const ToneChoice choice = tones_.nearest(pitchCents(c.hz), kNoFamily);
        EXPECT_EQ(nameOf(choice.tone), c.tone) << c.hz;
        EXPECT_EQ(nameOf(sounds_.findNearestSound(static_cast<int>(c.hz * 100))), c.nearestInHertz);
        EXPECT_NEAR(
            choice.centsOff,
            centsBetween(kTiaSounds[static_cast<std::size_t>(choice.tone)].frequencyHz, c.hz),
            1e-9);
    }
}

TEST_F(NoteTonesTest, AVoiceKeepsItsFamilyWhereTonesAreAboutEquallyClose) {
    struct Case {
        double hz;
        const char* previous;  // the voice's last tone, "" for none
        const char* tone;
    };
    const Case cases[] = {
        // 524 Hz: SQUARE_C5, SAW_C5 and LEAD_C5 are one pitch.
        {524.0, "", "SQUARE_C5"},
        {524.0, "SAW_C4", "SAW_C5"},
        {524.0, "LEAD_A4", "LEAD_C5"},
        {524.0, "BASS_H2", "SQUARE_C5"},  // BASS has no C5
        // LEAD_A6 (1746.6 Hz) and SQUARE_A6 (1746.7 Hz) are 0.1 cent apart.
        {1746.65, "SQUARE_G6", "SQUARE_A6"},
        {1746.65, "LEAD_E6", "LEAD_A6"},
        // SAW_Dw2 (77.6 Hz) and BASS_Dw2 (78.0 Hz) are 9 cents apart: 4.5
        // cents between them is about as close, a note right on SAW_Dw2 is not.
        {77.7, "", "SAW_Dw2"},
        {77.7, "BASS_H1", "BASS_Dw2"},
        {77.6, "BASS_H1", "SAW_Dw2"},
    };
    for (const Case& c : cases) {
        const int family = *c.previous ? toneFamily(indexOf(c.previous)) : kNoFamily;
        EXPECT_EQ(nameOf(tones_.nearest(pitchCents(c.hz), family).tone), c.tone)
            << c.hz << " Hz after " << c.previous;
    }
}

TEST_F(NoteTonesTest, AHeldToneStaysThroughVibratoAndMovesForTheNextNote) {
    // SQUARE_C5 (524.0 Hz) and SQUARE_Cw5_2 (542.1 Hz) are 59 cents apart; a
    // vibrato of 20 cents either side of the point between them crosses it.
    const int c5 = indexOf("SQUARE_C5");
    const double between = pitchCents(524.0) + 29.4;
    for (const double swing : {-20.0, -10.0, 0.0, 10.0, 20.0}) {
        EXPECT_EQ(tones_.follow(between + swing, c5, 0, toneFamily(c5)).tone, c5) << swing;
    }
    EXPECT_EQ(nameOf(tones_.forNote(between + 20.0, kNoFamily).tone), "SQUARE_Cw5_2");
    // A semitone up from C5 is another note.
    EXPECT_EQ(nameOf(tones_.follow(pitchCents(524.0) + 100.0, c5, 0, toneFamily(c5)).tone),
              "SQUARE_Cw5_1");
}

TEST_F(NoteTonesTest, ANoteWithoutARightToneInItsOctavePlaysInTheNextOne) {
    struct Case {
        double hz;
        const char* tone;
        int octaves;
        double centsOff;  // in the octave played
    };
    const Case cases[] = {
        // A#6: SQUARE_H6 is 91 cents sharp, the next note; SQUARE_Aw5 is 14 flat.
        {1864.7, "SQUARE_Aw5", -1, -14.2},
        {1661.2, "SQUARE_Gw5", -1, -6.7},  // G#6: LEAD_A6 is 87 cents sharp
        {1480.0, "SQUARE_Fw5", -1, 20.0},  // F#6: SQUARE_F6 is 61 cents flat
        {155.6, "BASS_Dw2", -1, 4.4},      // D#3: SAW_E3 62 sharp; LEAD_Dw4 16 flat is farther
        // A quarter tone off is still the note, in its own octave.
        {1244.5, "SQUARE_D6", 0, -49.8},
        {1975.5, "SQUARE_H6", 0, -9.3},
        // No right tone an octave either way: the nearest stays.
        {3322.4, "SQUARE_G7", 0, -95.6},
    };
    for (const Case& c : cases) {
        const ToneChoice choice = tones_.forNote(pitchCents(c.hz), kNoFamily);
        EXPECT_EQ(nameOf(choice.tone), c.tone) << c.hz;
        EXPECT_EQ(choice.octaves, c.octaves) << c.hz;
        EXPECT_NEAR(choice.centsOff, c.centsOff, 0.1) << c.hz;
    }
    // Held, the note keeps its octave through vibrato; the voice dropping an
    // octave (A#5, whose own tone is right) is another note.
    const int aSharp5 = indexOf("SQUARE_Aw5");
    for (const double swing : {-20.0, 0.0, 20.0}) {
        const ToneChoice held = tones_.follow(pitchCents(1864.7) + swing, aSharp5, -1, 0);
        EXPECT_EQ(held.tone, aSharp5) << swing;
        EXPECT_EQ(held.octaves, -1) << swing;
    }
    const ToneChoice dropped = tones_.follow(pitchCents(932.3), aSharp5, -1, 0);
    EXPECT_EQ(nameOf(dropped.tone), "SQUARE_Aw5");
    EXPECT_EQ(dropped.octaves, 0);
}

TEST(DrumTone, NoiseHissesOnNoiseAndLowNoiseRumblesOnEngineBrighterForFasterNoise) {
    const TiaSoundTable sounds;
    struct Case {
        double hz;  // the SID voice's pitch
        const char* tone;
    };
    // The SID's noise steps 16 times per period; NOISE's 9-bit shift
    // register steps 511 times per period of its table frequency.
    for (const Case c :
         {Case{1924.0, "NOISE_H1"}, Case{962.0, "NOISE_H0"}, Case{481.0, "NOISE_BELOW_1"},
          Case{120.3, "ENGINE_BELOW_12"}, Case{30.0, "ENGINE_BELOW_28"}}) {
        EXPECT_EQ(nameOf(drumTone(c.hz, sounds)), c.tone) << c.hz << " Hz";
    }
}

}  // namespace
}  // namespace corvane
