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
#include <string_view>

namespace corvane {

struct TiaSound {
    std::string_view name;  // written verbatim into the include file
    double frequencyHz;
};

inline constexpr std::size_t kTiaSoundCount = 256;

extern const std::array<TiaSound, kTiaSoundCount> kTiaSounds;

class TiaSoundTable {
  public:
    TiaSoundTable() : sounds_(kTiaSounds) {}

    const TiaSound& operator[](std::size_t index) const { return sounds_[index]; }
    static constexpr std::size_t size() { return kTiaSoundCount; }

    // The index of the tone nearest to `centiHz` (hundredths of a hertz). The
    // distance is |trunc(f * 100 - c)| in double precision; a tone must beat
    // the distance c itself to be chosen over SILENT, and ties keep the lower
    // index.
    int findNearestSound(int centiHz) const;

  private:
    std::array<TiaSound, kTiaSoundCount> sounds_;
};

}  // namespace corvane
