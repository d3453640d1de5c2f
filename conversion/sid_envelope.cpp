#include "conversion/sid_envelope.h"

#include <algorithm>

namespace corvane {
namespace {

// The chip's exponential divider: at or below each level the fall slows to
// `period` times its first rate. 162 steps at 1, 39 at 2, 28 at 4, 12 at 8,
// 8 at 16 and 6 at 30 make 756 step periods for a whole fall.
struct FallSegment {
    double above;  // the segment covers levels above this one
    double period;
};
constexpr std::array<FallSegment, 6> kFallSegments = {{
    {93.0, 1.0},
    {54.0, 2.0},
    {26.0, 4.0},
    {14.0, 8.0},
    {6.0, 16.0},
    {0.0, 30.0},
}};
constexpr double kFallPeriodsFrom255 = 756.0;

// Falls from `level` towards `floor` (never below it) for `seconds` at a
// nibble whose whole fall takes `fallSeconds`; returns the new level.
double fall(double level, double floor, double seconds, double fallSeconds) {
    const double secondsPerPeriod = fallSeconds / kFallPeriodsFrom255;
    for (const FallSegment& segment : kFallSegments) {
        if (seconds <= 0.0 || level <= floor) break;
        if (level <= segment.above) continue;
        const double bottom = std::max(segment.above, floor);
        const double levelsPerSecond = 1.0 / (secondsPerPeriod * segment.period);
        const double needed = (level - bottom) / levelsPerSecond;
        if (needed > seconds) return level - seconds * levelsPerSecond;
        seconds -= needed;
        level = bottom;
    }
    return level;
}

}  // namespace

void SidEnvelope::move(double seconds, std::uint8_t attackDecay, std::uint8_t sustainRelease) {
    const double attackSeconds = kSidAttackSeconds[attackDecay >> 4];
    const double decaySeconds = kSidAttackSeconds[attackDecay & 0x0F] * kSidFallTimeFactor;
    const double releaseSeconds = kSidAttackSeconds[sustainRelease & 0x0F] * kSidFallTimeFactor;
    if (phase_ == Phase::Attack) {
        const double levelsPerSecond = kSidEnvelopeTop / attackSeconds;
        const double needed = (kSidEnvelopeTop - level_) / levelsPerSecond;
        if (needed > seconds) {
            level_ += seconds * levelsPerSecond;
            return;
        }
        // The rest of the time is spent decaying from the top.
        seconds -= needed;
        level_ = kSidEnvelopeTop;
        phase_ = Phase::Decay;
    }
    if (phase_ == Phase::Decay) {
        // Decay stops where the counter meets the sustain level. Quirk of
        // the chip: a sustain raised above the level already reached is
        // never met, and the counter goes on down to 0.
        const double sustain = sidSustainLevel(sustainRelease);
        level_ = fall(level_, level_ >= sustain ? sustain : 0.0, seconds, decaySeconds);
        return;
    }
    level_ = fall(level_, 0.0, seconds, releaseSeconds);
}

}  // namespace corvane
