// The SID's envelope generator, one voice, advanced a frame at a time from
// what a register trace shows.
//
// The gate's rising edge starts the attack: the level climbs linearly from
// wherever it is to 255 in the attack time. Decay then falls to the sustain
// level (sustain nibble * 17, so 15 is 255) and holds there while the gate
// stays on; the gate's falling edge starts the release, a fall to 0. The chip
// falls in a piecewise-exponential curve: its step period doubles at levels
// 93, 54, 26 and 14 and grows to 30 times the first at 6. This model follows
// that curve continuously, scaled so a full fall from 255 to 0 takes the
// documented decay/release time (three times the attack time of the same
// nibble).
//
// Left out, on purpose: the chip's rate counter, which can hold a new rate
// back by up to a counter wrap (the "ADSR delay" a tune sometimes hears as a
// missing note), and the 8-bit counter's own steps; the level here is a real
// number.
//
//   SidEnvelope envelope;
//   envelope.gateOn();                      // or gateOff()
//   envelope.advance(1.0 / 50.125, attackDecay, sustainRelease);
//   double level = envelope.level();        // 0 to 255
#pragma once

#include <array>
#include <cstdint>

namespace corvane {

// Attack times of the 16 attack nibbles, in seconds, as the chip documents
// them for a rise from 0 to 255.
inline constexpr std::array<double, 16> kSidAttackSeconds = {
    0.002, 0.008, 0.016, 0.024, 0.038, 0.056, 0.068, 0.080,
    0.100, 0.250, 0.500, 0.800, 1.0,   3.0,   5.0,   8.0};

// A decay or release nibble falls from 255 to 0 in three times the attack
// time of the same nibble: 6 ms to 24 s.
inline constexpr double kSidFallTimeFactor = 3.0;

inline constexpr double kSidEnvelopeTop = 255.0;

// The level a sustain nibble holds: 0 to 15 spread over 0 to 255.
inline constexpr double sidSustainLevel(std::uint8_t sustainRelease) {
    return (sustainRelease >> 4) * 17.0;
}

class SidEnvelope {
  public:
    enum class Phase { Attack, Decay, Release };

    // Gate edges as the play routine wrote them. Both may come in one frame.
    void gateOn() { phase_ = Phase::Attack; }
    void gateOff() { phase_ = Phase::Release; }

    // Lets `seconds` pass under the given attack/decay and sustain/release
    // registers.
    void advance(double seconds, std::uint8_t attackDecay, std::uint8_t sustainRelease) {
        // Most frames find a note held at its sustain level or long gone.
        if ((phase_ == Phase::Release && level_ == 0.0) ||
            (phase_ == Phase::Decay && level_ == sidSustainLevel(sustainRelease))) {
            return;
        }
        move(seconds, attackDecay, sustainRelease);
    }

    double level() const { return level_; }
    Phase phase() const { return phase_; }

  private:
    void move(double seconds, std::uint8_t attackDecay, std::uint8_t sustainRelease);

    // A fresh chip sits released at 0.
    Phase phase_ = Phase::Release;
    double level_ = 0.0;
};

}  // namespace corvane
