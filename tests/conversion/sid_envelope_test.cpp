// The SID's envelope as the audible arrangement hears it: the documented
// attack, decay and release times, the sustain levels, and the chip's
// piecewise-exponential fall.
#include "conversion/sid_envelope.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

constexpr double kAttack[16] = {0.002, 0.008, 0.016, 0.024, 0.038, 0.056, 0.068, 0.080,
                                0.100, 0.250, 0.500, 0.800, 1.0,   3.0,   5.0,   8.0};

// A note struck and held with the given registers for `seconds`.
SidEnvelope struck(std::uint8_t attackDecay, std::uint8_t sustainRelease, double seconds) {
    SidEnvelope envelope;
    envelope.gateOn();
    envelope.advance(seconds, attackDecay, sustainRelease);
    return envelope;
}

TEST(SidEnvelope, EveryAttackRisesLinearlyToTheTopInItsDocumentedTime) {
    for (std::uint8_t nibble = 0; nibble < 16; ++nibble) {
        SCOPED_TRACE("attack " + std::to_string(nibble));
        const auto ad = static_cast<std::uint8_t>(nibble << 4 | 0x0F);  // slowest decay
        const double t = kAttack[nibble];
        EXPECT_NEAR(struck(ad, 0xF0, t / 2).level(), 127.5, 1e-6);
        EXPECT_LT(struck(ad, 0xF0, t * 0.99).level(), 255.0);
        EXPECT_EQ(struck(ad, 0xF0, t * 0.99).phase(), SidEnvelope::Phase::Attack);
        const SidEnvelope top = struck(ad, 0xF0, t);
        EXPECT_EQ(top.level(), 255.0);
        EXPECT_EQ(top.phase(), SidEnvelope::Phase::Decay);
    }
}

TEST(SidEnvelope, EveryReleaseFallsFromTheTopToZeroInThreeTimesTheAttackTime) {
    for (std::uint8_t nibble = 0; nibble < 16; ++nibble) {
        SCOPED_TRACE("release " + std::to_string(nibble));
        const auto sr = static_cast<std::uint8_t>(0xF0 | nibble);
        SidEnvelope envelope = struck(0x00, sr, 0.002);
        ASSERT_EQ(envelope.level(), 255.0);
        envelope.gateOff();
        const double fall = 3 * kAttack[nibble];
        SidEnvelope early = envelope;
        early.advance(fall * 0.999, 0x00, sr);
        EXPECT_GT(early.level(), 0.0);
        envelope.advance(fall, 0x00, sr);
        EXPECT_NEAR(envelope.level(), 0.0, 1e-9);
    }
}

TEST(SidEnvelope, DecayFallsInTheSameTimeAndStopsAtTheSustainLevel) {
    struct Case {
        std::uint8_t sustain;
        double level;
    };
    for (const Case c :
         {Case{0, 0.0}, Case{1, 17.0}, Case{8, 136.0}, Case{10, 170.0}, Case{15, 255.0}}) {
        SCOPED_TRACE("sustain " + std::to_string(c.sustain));
        const auto sr = static_cast<std::uint8_t>(c.sustain << 4);
        // Attack 2 ms, decay nibble 4 (114 ms): all of it over within 0.2 s.
        EXPECT_EQ(struck(0x04, sr, 0.2).level(), c.level);
        EXPECT_EQ(struck(0x04, sr, 10.0).level(), c.level);
    }
}

TEST(SidEnvelope, TheFallSlowsAsTheChipsDividerDoublesAtLevels93_54_26_14And6) {
    // Release 8: 300 ms for a full fall, which the chip spends as 756 step
    // periods: 162 of them take the top down to 93, 240 to 54, 352 to 26,
    // 448 to 14, 576 to 6.
    struct Case {
        double periods;
        double level;
    };
    for (const Case c :
         {Case{162, 93}, Case{240, 54}, Case{352, 26}, Case{448, 14}, Case{576, 6}, Case{756, 0}}) {
        SidEnvelope envelope = struck(0x00, 0xF8, 0.002);
        envelope.gateOff();
        envelope.advance(0.3 * c.periods / 756, 0x00, 0xF8);
        EXPECT_NEAR(envelope.level(), c.level, 1e-9) << c.periods << " periods";
    }
    // Half the documented time leaves about a twelfth of the level, not half.
    SidEnvelope half = struck(0x00, 0xF8, 0.002);
    half.gateOff();
    half.advance(0.15, 0x00, 0xF8);
    EXPECT_GT(half.level(), 14.0);
    EXPECT_LT(half.level(), 26.0);
}

TEST(SidEnvelope, ANoteStruckAgainRisesFromWhereItWasNotFromZero) {
    // Attack 8 (100 ms), release 8 (300 ms).
    SidEnvelope envelope = struck(0x80, 0xF8, 0.1);
    envelope.gateOff();
    envelope.advance(0.3 * 162 / 756, 0x80, 0xF8);  // down to 93
    envelope.gateOn();
    envelope.advance(0.1 * (255 - 93) / 255 * 0.99, 0x80, 0xF8);
    EXPECT_EQ(envelope.phase(), SidEnvelope::Phase::Attack);
    envelope.advance(0.1 * (255 - 93) / 255 * 0.02, 0x80, 0xF8);
    EXPECT_EQ(envelope.phase(), SidEnvelope::Phase::Decay);
}

TEST(SidEnvelope, ASustainRaisedAboveTheLevelReachedIsNeverMetAndTheDecayGoesOnToZero) {
    SidEnvelope envelope = struck(0x00, 0x40, 0.1);  // down to sustain 4: 68
    ASSERT_EQ(envelope.level(), 68.0);
    envelope.advance(0.1, 0x00, 0xC0);  // sustain 12 would be 204
    EXPECT_EQ(envelope.level(), 0.0);
}

}  // namespace
}  // namespace corvane
