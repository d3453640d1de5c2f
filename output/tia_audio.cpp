#include "output/tia_audio.h"

#include <array>

namespace corvane {
namespace {

// What clocks the last stage on a divider pulse.
enum class Gate : std::uint8_t {
    Always,
    Div31,  // twice in 31 pulses, 18 then 13 apart
    Poly5,  // when the 5-bit counter's output is 1 (16 pulses in 31)
};

// What the last stage does when clocked.
enum class Stage : std::uint8_t {
    High,    // no waveform: the output stays 1, the volume alone is heard
    Toggle,  // a pure divide by 2
    Poly4,
    Poly5,
    Poly9,
};

struct Distortion {
    Gate gate;
    Stage stage;
    bool divideBy3;
};

// clang-format off
constexpr std::array<Distortion, 16> kDistortions = {{
    {Gate::Always, Stage::High,   false},  // 0: volume only
    {Gate::Always, Stage::Poly4,  false},  // 1: 4-bit poly
    {Gate::Div31,  Stage::Poly4,  false},  // 2: divide by 31, 4-bit poly
    {Gate::Poly5,  Stage::Poly4,  false},  // 3: 5-bit poly, 4-bit poly
    {Gate::Always, Stage::Toggle, false},  // 4: pure, divide by 2
    {Gate::Always, Stage::Toggle, false},  // 5: the same
    {Gate::Div31,  Stage::Toggle, false},  // 6: pure, divide by 31
    {Gate::Poly5,  Stage::Toggle, false},  // 7: 5-bit poly, divide by 2
    {Gate::Always, Stage::Poly9,  false},  // 8: 9-bit poly, white noise
    {Gate::Always, Stage::Poly5,  false},  // 9: 5-bit poly
    {Gate::Div31,  Stage::Toggle, false},  // 10: pure, divide by 31
    {Gate::Always, Stage::High,   false},  // 11: volume only
    {Gate::Always, Stage::Toggle, true},   // 12: pure, divide by 6
    {Gate::Always, Stage::Toggle, true},   // 13: the same
    {Gate::Div31,  Stage::Toggle, true},   // 14: pure, divide by 93
    {Gate::Poly5,  Stage::Toggle, true},   // 15: 5-bit poly, divide by 6
}};
// clang-format on

// One shift of a polynomial counter of `bits` bits whose feedback is bit 0
// XOR bit `tap`, entering at the top. All three are maximal: every non-zero
// state recurs after 2^bits - 1 shifts.
template <typename T>
bool shift(T& counter, int bits, int tap) {
    const unsigned feedback = (counter ^ (counter >> tap)) & 1u;
    counter = static_cast<T>((counter >> 1) | (feedback << (bits - 1)));
    return (counter & 1u) != 0;
}

}  // namespace

void TiaAudioChannel::setRegisters(const TiaVoice& voice) {
    registers_ = {static_cast<std::uint8_t>(voice.audc & 0x0F),
                  static_cast<std::uint8_t>(voice.audf & 0x1F),
                  static_cast<std::uint8_t>(voice.audv & 0x0F)};
    const Distortion& distortion = kDistortions[registers_.audc];
    divideBy3_ = distortion.divideBy3;
    alwaysHigh_ = distortion.stage == Stage::High;
}

void TiaAudioChannel::clockWaveform() {
    const Distortion& distortion = kDistortions[registers_.audc];
    // The 5-bit counter and the divide-by-31 run on every pulse, whatever
    // the distortion: they are the gates of the long-period ones.
    const bool poly5 = shift(poly5_, 5, 2);
    div31_ = (div31_ + 1) % 31;

    bool clocked = true;
    if (distortion.gate == Gate::Div31) clocked = div31_ == 0 || div31_ == 18;
    if (distortion.gate == Gate::Poly5) clocked = poly5;
    if (!clocked) return;

    switch (distortion.stage) {
        case Stage::High: break;
        case Stage::Toggle: output_ = !output_; break;
        case Stage::Poly4: output_ = shift(poly4_, 4, 1); break;
        case Stage::Poly5: output_ = poly5; break;
        case Stage::Poly9: output_ = shift(poly9_, 9, 4); break;
    }
}

}  // namespace corvane
