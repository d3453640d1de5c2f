// How both front ends read the subtune the musician typed.
#pragma once

#include <string_view>

namespace corvane {

// The text read leniently, as a C runtime reads a decimal: leading white
// space and one sign are skipped, digits are taken up to the first
// non-digit, no digits give 0, and a value beyond the int range is clamped
// to INT_MIN or INT_MAX.
int parseSubtune(std::string_view text);

}  // namespace corvane
