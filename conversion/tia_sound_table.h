// The 256 tones the Atari 2600 player knows, under the symbol names its
// assembly source defines, with their frequencies in hertz.
//
// Eight families of 32 entries each (SQUARE, SAW, ENGINE, BASS, PITFALL,
// NOISE, LEAD, BUZZ), with SILENT in the first slot. The order matters: the
// nearest-tone lookup breaks ties towards the lower index, so an entry whose
// frequency repeats an earlier one (all of PITFALL repeats BASS) is never
// chosen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane {

struct TiaSound {
    std::string_view name;  // written verbatim into the include file
    double frequencyHz;
};

inline constexpr std::size_t kTiaSoundCount = 256;
inline constexpr int kTiaFamilySize = 32;

// Each family of 32 tones is one TIA distortion (AUDC) whose waveform
// repeats every `divider` pulses of the frequency divider.
struct TiaFamily {
    std::string_view prefix;  // the family's tone names begin with it
    std::uint8_t audc;        // the distortion
    int divider;              // D: the waveform's period in divider pulses
};

// clang-format off
inline constexpr std::array<TiaFamily, 8> kTiaFamilies = {{
    {"SQUARE",  4,   2},  // pure tone, divide by 2
    {"SAW",     1,  15},  // 4-bit poly
    {"ENGINE",  3, 465},  // 5-bit poly clocking the 4-bit poly
    {"BASS",    6,  31},  // pure tone, divide by 31
    {"PITFALL", 7,  31},  // 5-bit poly, divide by 2
    {"NOISE",   8, 511},  // 9-bit poly, white noise
    {"LEAD",   12,   6},  // pure tone, divide by 6
    {"BUZZ",   15,  93},  // 5-bit poly, divide by 6
}};
// clang-format on

inline const TiaFamily& tiaFamily(int toneIndex) {
    return kTiaFamilies[static_cast<std::size_t>(toneIndex / kTiaFamilySize) & 7];
}

extern const std::array<TiaSound, kTiaSoundCount> kTiaSounds;

// The nearest-tone lookup over the one constant table above: every stage
// reads the same 256 tones, whether through this or through kTiaSounds.
class TiaSoundTable {
  public:
    const TiaSound& operator[](std::size_t index) const { return (*sounds_)[index]; }
    static constexpr std::size_t size() { return kTiaSoundCount; }

    // The index of the tone nearest to `centiHz` (hundredths of a hertz). The
    // distance is |trunc(f * 100 - c)| in double precision; a tone must beat
    // the distance c itself to be chosen over SILENT, and ties keep the lower
    // index.
    int findNearestSound(int centiHz) const;

  private:
    const std::array<TiaSound, kTiaSoundCount>* sounds_ = &kTiaSounds;
};

}  // namespace corvane
