// The song: what the two TIA channels play, step by step.
//
// 1,791 steps per channel (597 passes of three), one table byte each; the
// player advances a step every mask + 1 frames. For each step the song also
// keeps where the tone came from (which SID voice, its register value and its
// pitch), which the CSV reports. Every output is made from a `Song` alone.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace corvane {

inline constexpr int kConversionIterations = 597;
inline constexpr int kStepsPerIteration = 3;
inline constexpr int kChannelSteps = kConversionIterations * kStepsPerIteration;  // 1,791

// The extra play calls per step; also the value written as SIDRES_AND_VAL.
using ResolutionMask = int;
inline constexpr std::array<ResolutionMask, 5> kResolutionMasks = {0, 1, 3, 7, 15};

inline bool isResolutionMask(int mask) {
    for (ResolutionMask known : kResolutionMasks) {
        if (mask == known) return true;
    }
    return false;
}

// One step of one channel.
struct SongStep {
    int toneIndex = 0;  // entry of the TIA tone table; 0 is SILENT
    // The SID voice it came from: 1-3, and 4-6 and 7-9 on a second and
    // third SID; 0 for none.
    int voice = 0;
    std::uint16_t sidRegister = 0;  // that voice's freq register
    int centiHz = 0;                // its pitch in hundredths of a hertz, as matched
    bool drum = false;              // played as a drum: a noise, with no pitch to match

    bool operator==(const SongStep&) const = default;
};

struct Song {
    ResolutionMask mask = 0;
    std::array<std::vector<SongStep>, 2> channels;  // kChannelSteps each

    bool allSilent() const {
        for (const auto& channel : channels) {
            for (const SongStep& step : channel) {
                if (step.toneIndex != 0) return false;
            }
        }
        return true;
    }
};

}  // namespace corvane
