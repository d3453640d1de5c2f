#include "output/step_report.h"

#include <charconv>

#include "conversion/tone_choice.h"

namespace corvane {
namespace {

// A row is built in place with std::to_chars, which writes the digits printf
// would ("%.1f" rounds the exact binary value the same way), without a
// format string to parse for every field.
class Row {
  public:
    template <typename Integer>
    Row& integer(Integer value) {
        end_ = std::to_chars(end_, limit(), value).ptr;
        return *this;
    }
    // Hundredths as "12.05": the whole part, a point and two digits.
    Row& hundredths(int value) {
        integer(value / 100);
        *end_++ = '.';
        const int rest = value % 100;
        // As "%02d" would: a negative remainder keeps its sign in the width.
        if (rest >= 0 && rest < 10) *end_++ = '0';
        return integer(rest);
    }
    Row& tenths(double value) {
        end_ = std::to_chars(end_, limit(), value, std::chars_format::fixed, 1).ptr;
        return *this;
    }
    Row& text(std::string_view value) {
        for (const char c : value) *end_++ = c;
        return *this;
    }
    Row& put(char c) {
        *end_++ = c;
        return *this;
    }
    std::string_view view() const { return {buffer_, static_cast<std::size_t>(end_ - buffer_)}; }

  private:
    char* limit() { return buffer_ + sizeof buffer_; }

    // Wide enough for any row: the longest tone name is far shorter than
    // what is left beside the numbers.
    char buffer_[256];
    char* end_ = buffer_;
};

}  // namespace

std::string stepReportCsv(const Song& song) {
    std::string csv = kStepReportHeader;
    csv.reserve(song.channels[0].size() * 2 * 56);
    for (std::size_t channel = 0; channel < song.channels.size(); ++channel) {
        const auto& samples = song.channels[channel];
        for (std::size_t step = 0; step < samples.size(); ++step) {
            const SongStep& s = samples[step];
            const TiaSound& tone = kTiaSounds[static_cast<std::size_t>(s.toneIndex)];
            Row row;
            row.integer(step + 1).put(',').integer(channel + 1).put(',');
            // A step where no voice sounds names none.
            if (s.voice != 0) row.integer(s.voice);
            row.put(',').integer(static_cast<unsigned>(s.sidRegister)).put(',');
            row.hundredths(s.centiHz).put(',').integer(s.toneIndex).put(',');
            row.text(tone.name).put(',').tenths(tone.frequencyHz).put(',');
            if (s.centiHz != 0 && tone.frequencyHz != 0.0 && !s.drum) {
                row.tenths(centsBetween(tone.frequencyHz, s.centiHz / 100.0));
            }
            row.put('\n');
            csv += row.view();
        }
    }
    return csv;
}

}  // namespace corvane
