/*
 * Reads a decimal number from the front of the text in one pass and gives an int for any input,
 * without an error.
 */
#include "common/subtune_text.h"

#include <cctype>
#include <climits>

namespace corvane {

int parseSubtune(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        value = value * 10 + (text[at] - '0');
        // Stopping at INT_MAX + 1 keeps long digit strings from overflowing, and still lets
        // INT_MIN through exactly once negated.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace corvane
