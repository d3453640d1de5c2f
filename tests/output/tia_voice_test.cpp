// The tone table as the TIA plays it: each tone's index splits into a
// distortion (index / 32) and a divider (index mod 32), and its listed
// frequency is the TIA audio clock over the distortion's period times the
// divider.
#include "output/tia_voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "conversion/tia_sound_table.h"

namespace corvane {
namespace {

TEST(TiaVoice, EveryListedFrequencyIsTheClockOverPeriodTimesDivider) {
    for (int index = 1; index < 256; ++index) {
        const TiaSound& sound = kTiaSounds[static_cast<std::size_t>(index)];
        // The table lists one decimal, some rounded and some cut off.
        EXPECT_NEAR(tiaToneFrequency(index), sound.frequencyHz, 0.1) << sound.name;
        EXPECT_TRUE(std::string(sound.name).starts_with(std::string(tiaFamily(index).prefix) + "_"))
            << sound.name << " is not of family " << tiaFamily(index).prefix;
    }
}

TEST(TiaVoice, TheByteSplitsIntoDistortionAndDividerAndSilentIsMute) {
    struct Case {
        int index;
        TiaVoice voice;
    };
    const Case cases[] = {
        {0, {4, 0, 0}},                // SILENT: the first SQUARE slot at volume 0
        {1, {4, 1, kToneVolume}},      // SQUARE_H8
        {29, {4, 29, kToneVolume}},    // SQUARE_C5
        {32, {1, 0, kToneVolume}},     // SAW_C7
        {95, {3, 31, kToneVolume}},    // ENGINE_BELOW_28
        {96, {6, 0, kToneVolume}},     // BASS_H5
        {159, {7, 31, kToneVolume}},   // PITFALL_H0
        {160, {8, 0, kToneVolume}},    // NOISE_H1
        {211, {12, 19, kToneVolume}},  // LEAD_C4
        {255, {15, 31, kToneVolume}},  // BUZZ_BELOW_11
    };
    for (const Case& c : cases) {
        const TiaVoice voice = tiaVoice(c.index);
        EXPECT_EQ(voice, c.voice) << kTiaSounds[static_cast<std::size_t>(c.index)].name << ": AUDC "
                                  << int(voice.audc) << " AUDF " << int(voice.audf) << " AUDV "
                                  << int(voice.audv);
    }
}

}  // namespace
}  // namespace corvane
