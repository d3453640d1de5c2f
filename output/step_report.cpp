#include "output/step_report.h"

#include <cmath>
#include <cstdio>

#include "conversion/tone_choice.h"

namespace corvane {

std::string stepReportCsv(const Song& song) {
    std::string csv = kStepReportHeader;
    csv.reserve(song.channels[0].size() * 2 * 56);
    for (std::size_t channel = 0; channel < song.channels.size(); ++channel) {
        const auto& samples = song.channels[channel];
        for (std::size_t step = 0; step < samples.size(); ++step) {
            const SongStep& s = samples[step];
            const TiaSound& tone = kTiaSounds[static_cast<std::size_t>(s.toneIndex)];
            const double sidHz = s.centiHz / 100.0;
            char cents[32] = "";
            if (s.centiHz != 0 && tone.frequencyHz != 0.0 && !s.drum) {
                std::snprintf(cents, sizeof cents, "%.1f", centsBetween(tone.frequencyHz, sidHz));
            }
            // A step where no voice sounds names none.
            char voice[8] = "";
            if (s.voice != 0) std::snprintf(voice, sizeof voice, "%d", s.voice);
            char row[160];
            std::snprintf(row, sizeof row, "%zu,%zu,%s,%u,%d.%02d,%d,%.*s,%.1f,%s\n", step + 1,
                          channel + 1, voice, static_cast<unsigned>(s.sidRegister), s.centiHz / 100,
                          s.centiHz % 100, s.toneIndex, static_cast<int>(tone.name.size()),
                          tone.name.data(), tone.frequencyHz, cents);
            csv += row;
        }
    }
    return csv;
}

}  // namespace corvane
