// The preview's render as it was first written, kept as the reference the
// streamed render is held to: both channels' whole pulse trains in memory,
// then for each sample one chain of 48 float multiply-adds and lround().
// Slow and memory-hungry (185 MB for a 1:16 song), but plain to check.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "output/tia_audio.h"
#include "output/wav_preview.h"

namespace corvane::testing {

// Builds a table of windowed-sinc low-pass weights and uses it to resample the TIA's pulse train
// to the preview's sample rate. The table is held in a function-local static, so it is built on
// the first render and reused afterwards. The builder and the render each declare the 48 taps and
// 1024 phases, and these must agree, because row p starts at index p * 48. Registers are loaded
// before the pulse they first affect, and a channel's levels are complete before its samples are
// summed.
inline std::vector<float> referenceKernel() {
    constexpr int kHalfTaps = 24, kTaps = 48, kPhases = 1024;
    constexpr double kCutoff = 0.44, kBeta = 8.0;
    // Power series of the modified Bessel function I0, from which the Kaiser window is made; each
    // term is the previous one times (x / 2k) squared.
    auto bessel = [](double x) {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 40; ++k) {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    // One row more than kPhases, because rounding can reach it: a fraction of 0.9996 gives
    // lround(1023.59) = 1024.
    std::vector<float> kernel(static_cast<std::size_t>((kPhases + 1) * kTaps));
    for (int p = 0; p <= kPhases; ++p) {
        std::vector<double> row(kTaps);
        double sum = 0.0;
        for (int j = 0; j < kTaps; ++j) {
            // Distance in pulses from tap j to the output position: at p = 0 tap 23 has d = 0 and
            // tap 47 has d = -24.
            const double d = static_cast<double>(p) / kPhases + (kHalfTaps - 1) - j;
            const double x = 2.0 * kCutoff * d;
            const double sinc =
                x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double r = d / kHalfTaps;
            const double window =
                std::abs(r) >= 1.0 ? 0.0 : bessel(kBeta * std::sqrt(1.0 - r * r)) / bessel(kBeta);
            row[static_cast<std::size_t>(j)] = sinc * window;
            sum += sinc * window;
        }
        for (int j = 0; j < kTaps; ++j) {
            // Dividing by the row's sum gives each phase unit gain, so a constant level does not
            // ripple as the phase changes.
            kernel[static_cast<std::size_t>(p * kTaps + j)] =
                static_cast<float>(row[static_cast<std::size_t>(j)] / sum);
        }
    }
    return kernel;
}

inline std::vector<std::int16_t> referenceRender(const TiaFrames& registers, double frameRateHz) {
    constexpr int kHalfTaps = 24, kTaps = 48, kPhases = 1024;
    constexpr double kAmplitudePerLevel = 16000.0 / 15.0;
    const std::size_t consoleFrames = registers.size();
    const double seconds = static_cast<double>(consoleFrames) / frameRateHz;
    const auto frames = static_cast<std::size_t>(std::llround(seconds * kPreviewSampleRate));
    const double pulsesPerSample = kTiaAudioClockHz / kPreviewSampleRate;
    const double pulsesPerFrame = kTiaAudioClockHz / frameRateHz;
    const auto pulses = static_cast<std::size_t>(std::ceil(frames * pulsesPerSample)) + 1;
    static const std::vector<float> kernel = referenceKernel();

    std::vector<std::int16_t> out(frames * kPreviewChannels);
    for (std::size_t channel = 0; channel < 2; ++channel) {
        // 24 zeros lie before the first pulse and 24 after the last, so the taps stay inside the
        // buffer at both ends.
        std::vector<std::int8_t> level(pulses + kTaps, 0);
        TiaAudioChannel tia;
        // No frame has this index, so the first pulse loads its registers.
        std::size_t set = consoleFrames;
        for (std::size_t n = 0; n < pulses; ++n) {
            const auto frame = static_cast<std::size_t>(static_cast<double>(n) / pulsesPerFrame);
            if (frame >= consoleFrames) break;
            if (frame != set) {
                set = frame;
                tia.setRegisters(registers[frame][channel]);
            }
            const int high = tia.tick();
            // Maps an output of 0 to -AUDV and one of AUDV to +AUDV, which centres the wave on
            // zero.
            level[n + kHalfTaps] = static_cast<std::int8_t>(2 * high - tia.registers().audv);
        }
        for (std::size_t m = 0; m < frames; ++m) {
            const double position = static_cast<double>(m) * pulsesPerSample;
            const auto whole = static_cast<std::size_t>(position);
            const auto phase = static_cast<std::size_t>(
                std::lround((position - static_cast<double>(whole)) * kPhases));
            const float* weights = kernel.data() + phase * kTaps;
            // Pulse `whole` is stored at whole + 24, which makes it input[23], the tap with d = 0
            // at phase 0.
            const std::int8_t* input = level.data() + whole + 1;
            float sum = 0.0f;
            for (int j = 0; j < kTaps; ++j) sum += weights[j] * static_cast<float>(input[j]);
            const long sample = std::lround(sum * kAmplitudePerLevel);
            out[m * kPreviewChannels + channel] =
                static_cast<std::int16_t>(std::clamp(sample, -32768L, 32767L));
        }
    }
    return out;
}

}  // namespace corvane::testing
