// A song made up directly, without a tune: channel 1 plays `tone1(step)` and
// channel 2 `tone2(step)` for all 1,791 steps.
#pragma once

#include "conversion/song.h"

namespace corvane::testing {

template <typename F1, typename F2>
Song song(ResolutionMask mask, F1 tone1, F2 tone2) {
    Song result;
    result.mask = mask;
    for (int step = 0; step < kChannelSteps; ++step) {
        result.channels[0].push_back({tone1(step), 1, 0, 0});
        result.channels[1].push_back({tone2(step), 2, 0, 0});
    }
    return result;
}

}  // namespace corvane::testing
