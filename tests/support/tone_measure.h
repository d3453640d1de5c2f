// Measurements of rendered audio for tests: the pitch of a tone from its
// zero crossings, and how much of a signal's power lies away from the
// spectral lines it should consist of.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace corvane::testing {

// One channel of interleaved samples, `first` to `first + count` frames.
inline std::vector<double> channelSamples(const std::vector<std::int16_t>& interleaved,
                                          int channels, int channel, std::size_t first,
                                          std::size_t count) {
    std::vector<double> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = interleaved[(first + i) * static_cast<std::size_t>(channels) +
                             static_cast<std::size_t>(channel)];
    }
    return out;
}

// Frequency from the rising zero crossings, each placed between its two
// samples: crossings counted between the first and the last, over the time
// between them.
inline double zeroCrossingFrequency(const std::vector<double>& x, double sampleRate) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0 && x[i] >= 0.0) {
            const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0) {
                first = at;
            } else {
                ++crossings;
            }
            last = at;
        }
    }
    return crossings == 0 ? 0.0 : crossings * sampleRate / (last - first);
}

// The share of the power of `x` (Blackman-Harris windowed) that lies more
// than `guardHz` away from every frequency in `lines`.
inline double strayPowerShare(const std::vector<double>& x, double sampleRate,
                              const std::vector<double>& lines, double guardHz) {
    const std::size_t n = x.size();
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        w[i] = x[i] * (0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) -
                       0.01168 * std::cos(3 * t));
    }
    double total = 0.0, stray = 0.0;
    for (std::size_t k = 0; k <= n / 2; ++k) {
        // Goertzel for bin k.
        const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * static_cast<double>(k) /
                                                  static_cast<double>(n));
        double s1 = 0.0, s2 = 0.0;
        for (double v : w) {
            const double s = v + coefficient * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        const double hz = static_cast<double>(k) * sampleRate / static_cast<double>(n);
        bool nearLine = false;
        for (double line : lines) nearLine = nearLine || std::abs(hz - line) <= guardHz;
        total += power;
        if (!nearLine) stray += power;
    }
    return total == 0.0 ? 0.0 : stray / total;
}

}  // namespace corvane::testing
