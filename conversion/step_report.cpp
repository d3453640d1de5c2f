/*
 * Builds the whole CSV in memory, one row per step, with the first channel's rows all before the
 * second's.
 */
#include "conversion/step_report.h"

#include <cmath>
#include <cstdio>

namespace corvane {

std::string stepReportCsv(const ConversionResult& result, const TiaSoundTable& sounds) {
    std::string csv = kStepReportHeader;
    csv.reserve(result.samples[0].size() * 2 * 56);
    for (std::size_t channel = 0; channel < result.samples.size(); ++channel) {
        const auto& samples = result.samples[channel];
        for (std::size_t step = 0; step < samples.size(); ++step) {
            const ChannelSample& s = samples[step];
            const TiaSound& tone = sounds[static_cast<std::size_t>(s.toneIndex)];
            const double sidHz = s.centiHz / 100.0;
            // Stays empty when either pitch is zero, since the ratio would have no finite
            // logarithm. A 442 Hz tone for 440 Hz gives 7.9.
            char cents[32] = "";
            if (s.centiHz != 0 && tone.frequencyHz != 0.0) {
                std::snprintf(cents, sizeof cents, "%.1f",
                              1200.0 * std::log2(tone.frequencyHz / sidHz));
            }
            char row[160];
            // The pitch is split as integers, so 44005 prints as 440.05, the zero kept by %02d.
            // The name goes in with its length because a string_view need not end in a null.
            std::snprintf(row, sizeof row, "%zu,%zu,%d,%u,%d.%02d,%d,%.*s,%.1f,%s\n", step + 1,
                          channel + 1, s.voice, static_cast<unsigned>(s.sidRegister),
                          s.centiHz / 100, s.centiHz % 100, s.toneIndex,
                          static_cast<int>(tone.name.size()), tone.name.data(), tone.frequencyHz,
                          cents);
            csv += row;
        }
    }
    return csv;
}

}  // namespace corvane
