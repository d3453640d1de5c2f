// The 256 TIA tones the Atari 2600 player defines, and the nearest-tone
// lookup that turns a sampled SID pitch into one of them.
#include "conversion/tia_sound_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace corvane {
namespace {

// An entry's position in the list is its tone index, so the order matters as much as the contents:
// index 0 is SILENT and index 86 is ENGINE_BELOW_19. A list with fewer entries than kTiaSoundCount
// would still compile, leaving null pointers at the end that the string functions below cannot
// take.
struct ListedTone {
    const char* name;
    // Kept as text so that listedHz can parse it at run time. Entries written with the same digits
    // parse to the same double, which lets the last test find repeats with ==, while 1746.6
    // (LEAD_A6) and 1746.7 (SQUARE_A6) stay distinct.
    const char* hz;  // as the player's tone list gives it, in decimal
};

// The player's tone list, transcribed independently of the library's table.
// clang-format off
constexpr ListedTone kListedTones[kTiaSoundCount] = {
    {"SILENT", "0.0"}, {"SQUARE_H8", "7860.0"}, {"SQUARE_E8", "5240.0"}, {"SQUARE_H7", "3930.0"},
    {"SQUARE_G7", "3144.0"}, {"SQUARE_E7", "2620.0"}, {"SQUARE_Cw7", "2245.7"}, {"SQUARE_H6", "1965.0"},
    {"SQUARE_A6", "1746.7"}, {"SQUARE_G6", "1572.0"}, {"SQUARE_F6", "1429.1"}, {"SQUARE_E6", "1310.0"},
    {"SQUARE_D6", "1209.2"}, {"SQUARE_Cw6", "1122.9"}, {"SQUARE_C6", "1048.0"}, {"SQUARE_H5", "982.5"},
    {"SQUARE_Aw5", "924.7"}, {"SQUARE_A5", "873.3"}, {"SQUARE_Gw5", "827.4"}, {"SQUARE_G5", "786.0"},
    {"SQUARE_Fw5", "748.6"}, {"SQUARE_F5_1", "714.5"}, {"SQUARE_F5_2", "683.5"}, {"SQUARE_E5", "655.0"},
    {"SQUARE_Dw5", "628.8"}, {"SQUARE_D5_1", "604.6"}, {"SQUARE_D5_2", "582.2"}, {"SQUARE_Cw5_1", "561.4"},
    {"SQUARE_Cw5_2", "542.1"}, {"SQUARE_C5", "524.0"}, {"SQUARE_H4_1", "507.1"}, {"SQUARE_H4_2", "491.3"},
    {"SAW_C7", "2096.0"}, {"SAW_C6", "1048.0"}, {"SAW_F5", "698.7"}, {"SAW_C5", "524.0"},
    {"SAW_Gw4", "419.2"}, {"SAW_F4", "349.3"}, {"SAW_D4", "299.4"}, {"SAW_C4", "262.0"},
    {"SAW_Aw3", "232.9"}, {"SAW_Gw3", "209.6"}, {"SAW_Fw3", "190.5"}, {"SAW_F3", "174.7"},
    {"SAW_E3", "161.2"}, {"SAW_D3", "149.7"}, {"SAW_Cw3", "139.7"}, {"SAW_C3", "131.0"},
    {"SAW_H2", "123.3"}, {"SAW_Aw2", "116.4"}, {"SAW_A2", "110.3"}, {"SAW_Gw2", "104.8"},
    {"SAW_G2_1", "99.8"}, {"SAW_G2_2", "95.3"}, {"SAW_Fw2", "91.1"}, {"SAW_F2", "87.3"},
    {"SAW_E2_1", "83.8"}, {"SAW_E2_2", "80.6"}, {"SAW_Dw2", "77.6"}, {"SAW_D2_1", "74.9"},
    {"SAW_D2_2", "72.3"}, {"SAW_Cw2_1", "69.9"}, {"SAW_Cw2_2", "67.6"}, {"SAW_C2", "65.5"},
    {"ENGINE_Cw2", "67.6"}, {"ENGINE_Cw1", "33.8"}, {"ENGINE_Fw0", "22.5"}, {"ENGINE_Cw0", "16.9"},
    {"ENGINE_BELOW_1", "13.5"}, {"ENGINE_BELOW_2", "11.3"}, {"ENGINE_BELOW_3", "9.7"}, {"ENGINE_BELOW_4", "8.5"},
    {"ENGINE_BELOW_5", "7.5"}, {"ENGINE_BELOW_6", "6.8"}, {"ENGINE_BELOW_7", "6.1"}, {"ENGINE_BELOW_8", "5.6"},
    {"ENGINE_BELOW_9", "5.2"}, {"ENGINE_BELOW_10", "4.8"}, {"ENGINE_BELOW_11", "4.5"}, {"ENGINE_BELOW_12", "4.2"},
    {"ENGINE_BELOW_13", "4.0"}, {"ENGINE_BELOW_14", "3.8"}, {"ENGINE_BELOW_15", "3.6"}, {"ENGINE_BELOW_16", "3.4"},
    {"ENGINE_BELOW_17", "3.2"}, {"ENGINE_BELOW_18", "3.1"}, {"ENGINE_BELOW_19", "3.0"}, {"ENGINE_BELOW_20", "2.8"},
    {"ENGINE_BELOW_21", "2.7"}, {"ENGINE_BELOW_22", "2.6"}, {"ENGINE_BELOW_23", "2.5"}, {"ENGINE_BELOW_24", "2.4"},
    {"ENGINE_BELOW_25", "2.3"}, {"ENGINE_BELOW_26", "2.3"}, {"ENGINE_BELOW_27", "2.2"}, {"ENGINE_BELOW_28", "2.1"},
    {"BASS_H5", "1014.2"}, {"BASS_H4", "507.1"}, {"BASS_E4", "338.1"}, {"BASS_H3", "253.5"},
    {"BASS_Gw3", "202.8"}, {"BASS_E3", "169.0"}, {"BASS_D3", "144.9"}, {"BASS_H2", "126.8"},
    {"BASS_A2", "112.7"}, {"BASS_Gw2", "101.4"}, {"BASS_Fw2", "92.2"}, {"BASS_E2", "84.5"},
    {"BASS_Dw2", "78.0"}, {"BASS_D2", "72.4"}, {"BASS_Cw2", "67.6"}, {"BASS_H1", "63.4"},
    {"BASS_Aw1", "59.7"}, {"BASS_A1", "56.3"}, {"BASS_Gw1_1", "53.4"}, {"BASS_Gw1_2", "50.7"},
    {"BASS_G1", "48.3"}, {"BASS_Fw1", "46.1"}, {"BASS_F1", "44.1"}, {"BASS_E1_1", "42.3"},
    {"BASS_E1_2", "40.6"}, {"BASS_Dw1", "39.0"}, {"BASS_D1_1", "37.6"}, {"BASS_D1_2", "36.2"},
    {"BASS_Cw1_1", "35.0"}, {"BASS_Cw1_2", "33.8"}, {"BASS_C1", "32.7"}, {"BASS_H0", "31.7"},
    {"PITFALL_H5", "1014.2"}, {"PITFALL_H4", "507.1"}, {"PITFALL_E4", "338.1"}, {"PITFALL_H3", "253.5"},
    {"PITFALL_Gw3", "202.8"}, {"PITFALL_E3", "169.0"}, {"PITFALL_D3", "144.9"}, {"PITFALL_H2", "126.8"},
    {"PITFALL_A2", "112.7"}, {"PITFALL_Gw2", "101.4"}, {"PITFALL_Fw2", "92.2"}, {"PITFALL_E2", "84.5"},
    {"PITFALL_Dw2", "78.0"}, {"PITFALL_D2", "72.4"}, {"PITFALL_Cw2", "67.6"}, {"PITFALL_H1", "63.4"},
    {"PITFALL_Aw1", "59.7"}, {"PITFALL_A1", "56.3"}, {"PITFALL_Gw1_1", "53.4"}, {"PITFALL_Gw1_2", "50.7"},
    {"PITFALL_G1", "48.3"}, {"PITFALL_Fw1", "46.1"}, {"PITFALL_F1", "44.1"}, {"PITFALL_E1_1", "42.3"},
    {"PITFALL_E1_2", "40.6"}, {"PITFALL_Dw1", "39.0"}, {"PITFALL_D1_1", "37.6"}, {"PITFALL_D1_2", "36.2"},
    {"PITFALL_Cw1_1", "35.0"}, {"PITFALL_Cw1_2", "33.8"}, {"PITFALL_C1", "32.7"}, {"PITFALL_H0", "31.7"},
    {"NOISE_H1", "61.5"}, {"NOISE_H0", "30.8"}, {"NOISE_E0", "20.5"}, {"NOISE_BELOW_1", "15.4"},
    {"NOISE_BELOW_2", "12.3"}, {"NOISE_BELOW_3", "10.3"}, {"NOISE_BELOW_4", "8.8"}, {"NOISE_BELOW_5", "7.7"},
    {"NOISE_BELOW_6", "6.8"}, {"NOISE_BELOW_7", "6.2"}, {"NOISE_BELOW_8", "5.6"}, {"NOISE_BELOW_9", "5.1"},
    {"NOISE_BELOW_10", "4.7"}, {"NOISE_BELOW_11", "4.4"}, {"NOISE_BELOW_12", "4.1"}, {"NOISE_BELOW_13", "3.8"},
    {"NOISE_BELOW_14", "3.6"}, {"NOISE_BELOW_15", "3.4"}, {"NOISE_BELOW_16", "3.2"}, {"NOISE_BELOW_17", "3.1"},
    {"NOISE_BELOW_18", "2.9"}, {"NOISE_BELOW_19", "2.8"}, {"NOISE_BELOW_20", "2.7"}, {"NOISE_BELOW_21", "2.6"},
    {"NOISE_BELOW_22", "2.5"}, {"NOISE_BELOW_23", "2.4"}, {"NOISE_BELOW_24", "2.3"}, {"NOISE_BELOW_25", "2.2"},
    {"NOISE_BELOW_26", "2.1"}, {"NOISE_BELOW_27", "2.0"}, {"NOISE_BELOW_28", "2.0"}, {"NOISE_BELOW_29", "1.9"},
    {"LEAD_E8", "5240.0"}, {"LEAD_E7", "2620.0"}, {"LEAD_A6", "1746.6"}, {"LEAD_E6", "1310.0"},
    {"LEAD_C6", "1048.0"}, {"LEAD_A5", "873.3"}, {"LEAD_Fw5", "748.6"}, {"LEAD_E5", "655.0"},
    {"LEAD_D5", "582.2"}, {"LEAD_C5", "524.0"}, {"LEAD_Aw4", "476.4"}, {"LEAD_A4", "436.7"},
    {"LEAD_G4", "403.1"}, {"LEAD_Fw4", "374.3"}, {"LEAD_F4", "349.3"}, {"LEAD_E4", "327.5"},
    {"LEAD_Dw4", "308.2"}, {"LEAD_D4", "291.1"}, {"LEAD_Cw4", "275.8"}, {"LEAD_C4", "262.0"},
    {"LEAD_H3", "249.5"}, {"LEAD_Aw3_1", "238.2"}, {"LEAD_Aw3_2", "227.8"}, {"LEAD_A3", "218.3"},
    {"LEAD_Gw3", "209.6"}, {"LEAD_G3_1", "201.5"}, {"LEAD_G3_2", "194.1"}, {"LEAD_Fw3_1", "187.1"},
    {"LEAD_Fw3_2", "180.7"}, {"LEAD_F3", "174.7"}, {"LEAD_E3_1", "169.0"}, {"LEAD_E3_2", "163.8"},
    {"BUZZ_E4", "338.1"}, {"BUZZ_E3", "169.0"}, {"BUZZ_A2", "112.7"}, {"BUZZ_E2", "84.5"},
    {"BUZZ_Cw2", "67.6"}, {"BUZZ_A1", "56.3"}, {"BUZZ_G1", "48.3"}, {"BUZZ_E1", "42.3"},
    {"BUZZ_D1", "37.6"}, {"BUZZ_Cw1", "33.8"}, {"BUZZ_H0", "30.7"}, {"BUZZ_A0", "28.2"},
    {"BUZZ_Gw0", "26.0"}, {"BUZZ_G0", "24.1"}, {"BUZZ_Fw0", "22.5"}, {"BUZZ_E0", "21.1"},
    {"BUZZ_Dw0", "19.9"}, {"BUZZ_D0", "18.8"}, {"BUZZ_Cw0_1", "17.8"}, {"BUZZ_Cw0_2", "16.9"},
    {"BUZZ_C0", "16.1"}, {"BUZZ_BELOW_1", "15.4"}, {"BUZZ_BELOW_2", "14.7"}, {"BUZZ_BELOW_3", "14.1"},
    {"BUZZ_BELOW_4", "13.5"}, {"BUZZ_BELOW_5", "13.0"}, {"BUZZ_BELOW_6", "12.5"}, {"BUZZ_BELOW_7", "12.1"},
    {"BUZZ_BELOW_8", "11.7"}, {"BUZZ_BELOW_9", "11.3"}, {"BUZZ_BELOW_10", "10.9"}, {"BUZZ_BELOW_11", "10.6"},
};
// clang-format on

double listedHz(std::size_t index) { return std::strtod(kListedTones[index].hz, nullptr); }

// Compares the two tables index by index, so a right tone in the wrong place fails as surely as a
// wrong name or frequency.
TEST(TiaSoundTable, EveryToneHasThePlayersNameAndTheDoubleNearestItsListedFrequency) {
    const TiaSoundTable sounds;
    // An ASSERT rather than an EXPECT, because the loop runs to sounds.size() but also indexes
    // kListedTones: a longer table must end the test here, before it reads past the list.
    ASSERT_EQ(sounds.size(), 256u);
    for (std::size_t k = 0; k < sounds.size(); ++k) {
        EXPECT_EQ(sounds[k].name, std::string_view(kListedTones[k].name)) << "index " << k;
        // strtod rounds to the nearest double, so this is exact equality.
        EXPECT_EQ(sounds[k].frequencyHz, listedHz(k)) << kListedTones[k].name;
    }
}

// The table is laid out in blocks of 32, so k / 32 gives a tone's family: 31 is still SQUARE, 32
// is the first SAW and 255 / 32 = 7 is BUZZ. SILENT takes the first slot of the SQUARE block,
// which leaves that family 31 tones.
TEST(TiaSoundTable, FamiliesHoldThirtyTwoTonesEachThatNeverRiseInPitch) {
    const TiaSoundTable sounds;
    // Must stand in the table's block order, since the position here is the quotient k / 32. The
    // trailing underscore makes the whole family word match.
    const char* families[] = {"SQUARE_",  "SAW_",   "ENGINE_", "BASS_",
                              "PITFALL_", "NOISE_", "LEAD_",   "BUZZ_"};
    EXPECT_EQ(sounds[0].name, "SILENT");
    EXPECT_EQ(sounds[0].frequencyHz, 0.0);
    // Starts at 1 because SILENT, checked just above, carries no family prefix.
    for (std::size_t k = 1; k < sounds.size(); ++k) {
        const std::string_view prefix = families[k / 32];
        // substr cuts its count to the length of the name, so a name shorter than the prefix fails
        // the comparison instead of throwing.
        EXPECT_EQ(sounds[k].name.substr(0, prefix.size()), prefix) << sounds[k].name;
        // The first tone of a block has no earlier tone of its own family, and pitch may jump up
        // there: SAW_C7 (2096.0 Hz) follows SQUARE_H4_2 (491.3 Hz). Index 1 is left out too, as
        // its neighbour is SILENT at 0 Hz.
        if (k % 32 != 0 && k != 1) {
            // Equal neighbours are allowed, because the list rounds to one decimal:
            // ENGINE_BELOW_25 and ENGINE_BELOW_26 are both 2.3 Hz.
            EXPECT_LE(sounds[k].frequencyHz, sounds[k - 1].frequencyHz) << sounds[k].name;
        }
    }
}

TEST(TiaSoundTable, NearestToneForSampledPitches) {
    const TiaSoundTable sounds;
    struct Case {
        // Pitch in hundredths of a hertz, so 50710 means 507.10 Hz.
        int centiHz;
        int index;
        const char* name;
    };
    // The cases sit on the edges of the lookup. At 0.95 Hz, SILENT and the 1.9 Hz tone are equally
    // far and the lower index, 0, wins; at 0.96 Hz the distances are 0.96 and 0.94, so index 191
    // takes over.
    const Case cases[] = {
        {0, 0, "SILENT"},
        // SILENT starts at distance c, and the lowest tone (1.9 Hz) must beat it.
        {1, 0, "SILENT"},
        {95, 0, "SILENT"},
        {96, 191, "NOISE_BELOW_29"},
        // 1048.0 Hz is listed three times; the first listing wins.
        {104800, 14, "SQUARE_C6"},
        // 507.1 Hz is SQUARE_H4_1, BASS_H4 and PITFALL_H4.
        {50710, 30, "SQUARE_H4_1"},
        {50700, 30, "SQUARE_H4_1"},
        {300, 86, "ENGINE_BELOW_19"},
        // Halfway between 3.1 Hz (index 85) and 3.0 Hz (index 86): the lower index.
        {305, 85, "ENGINE_BELOW_18"},
        // The highest pitch a SID register can give: $FFFF * 6.097.
        {399566, 3, "SQUARE_H7"},
        // SID register $1000.
        {24973, 212, "LEAD_H3"},
    };
    for (const Case& c : cases) {
        const int found = sounds.findNearestSound(c.centiHz);
        EXPECT_EQ(found, c.index) << c.centiHz << " centi-Hz gave " << sounds[found].name;
        EXPECT_EQ(sounds[found].name, c.name);
    }
}

// Runs the lookup for all 65,536 register values, so a tone absent from the set cannot be reached
// from an untransposed register at this clock factor.
TEST(TiaSoundTable, RepeatedFrequenciesAndTheTopTwoSquaresAreNeverChosenForAnySidRegister) {
    const TiaSoundTable sounds;
    std::set<int> chosen;
    // The counter is wider than the 16-bit register: a 16-bit one would wrap from $FFFF to 0 and
    // the loop would not end.
    for (unsigned reg = 0; reg <= 0xFFFF; ++reg) {
        // One register step is 6.097 hundredths of a hertz, and the fraction is cut off, not
        // rounded: $1000 gives 4096 * 6.097 = 24973.3, looked up as 24973.
        chosen.insert(sounds.findNearestSound(static_cast<int>(std::trunc(reg * 6.097))));
    }
    // SQUARE_H8 and SQUARE_E8 lie above the SID's highest pitch.
    EXPECT_EQ(chosen.count(1), 0u);
    // SQUARE_E8 would win only above 4585 Hz, the midpoint between it and SQUARE_H7 (3930 Hz), and
    // register $FFFF reaches just 3995.66 Hz.
    EXPECT_EQ(chosen.count(2), 0u);
    // A tone that repeats an earlier tone's frequency loses every tie: all of
    // PITFALL (which repeats BASS), SAW_C6 behind SQUARE_C6, and so on.
    for (std::size_t k = 1; k < kTiaSoundCount; ++k) {
        for (std::size_t earlier = 0; earlier < k; ++earlier) {
            // Exact equality is meant here: only a tone with precisely the same listed frequency
            // ties at every pitch, and the lower index then wins.
            if (listedHz(earlier) == listedHz(k)) {
                EXPECT_EQ(chosen.count(static_cast<int>(k)), 0u) << kListedTones[k].name;
                // One earlier twin is enough. BUZZ_Cw1 (33.8 Hz) has three, in ENGINE, BASS and
                // PITFALL, and without the break a failure would be reported for each.
                break;
            }
        }
    }
    // Indices 128 to 159 are the PITFALL block, 4 * 32 up to 5 * 32 - 1. Each has its twin 32
    // places earlier in BASS, such as PITFALL_H4 at 129 and BASS_H4 at 97.
    for (int k = 128; k < 160; ++k) EXPECT_EQ(chosen.count(k), 0u) << kListedTones[k].name;
    // Yet the table's distinct tones are really reachable.
    EXPECT_TRUE(chosen.count(0) && chosen.count(3) && chosen.count(212) && chosen.count(255));
}

}  // namespace
}  // namespace corvane
