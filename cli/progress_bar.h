// A progress bar on a terminal's standard error: it fills as the work is
// done, is redrawn only when it grows, and is wiped when it goes away, so
// the lines printed after it start clean.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "common/text.h"

namespace corvane {

class ProgressBar {
  public:
    // `unit` names what is counted: "frame 12 of 1,791", "tune 3 of 40".
    ProgressBar(std::ostream& err, std::string unit) : err_(err), unit_(std::move(unit)) {}
    ~ProgressBar() {
        if (drawn_ >= 0) err_ << "\r" << std::string(kWidth + 40, ' ') << "\r" << std::flush;
    }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void operator()(std::size_t done, std::size_t total) {
        const int filled = total ? static_cast<int>(done * kWidth / total) : kWidth;
        if (filled == drawn_ && done != total) return;
        drawn_ = filled;
        err_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
             << std::string(static_cast<std::size_t>(kWidth - filled), ' ') << "] " << unit_ << " "
             << groupedNumber(done) << " of " << groupedNumber(total) << std::flush;
    }

  private:
    static constexpr int kWidth = 40;
    std::ostream& err_;
    std::string unit_;
    int drawn_ = -1;
};

}  // namespace corvane
