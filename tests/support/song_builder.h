// A converted song made up directly, without a tune: channel 1 plays
// `tone1(step)` and channel 2 `tone2(step)` for all 1,791 steps.
#pragma once

#include "conversion/conversion_run.h"

namespace corvane::testing {

template <typename F1, typename F2>
ConversionResult song(ResolutionMask mask, F1 tone1, F2 tone2) {
    ConversionResult result;
    result.mask = mask;
    for (int step = 0; step < kChannelSteps; ++step) {
        result.samples[0].push_back({1, 0, 0, tone1(step)});
        result.samples[1].push_back({2, 0, 0, tone2(step)});
    }
    return result;
}

}  // namespace corvane::testing
