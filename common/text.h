// How addresses, counts and names are written in messages: "$D400",
// "20,000,000", "tunes/odd\nname.sid".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

std::string hexAddress(std::uint16_t address);  // "$0314"
std::string hexByte(std::uint8_t value);        // "$CB"
std::string groupedNumber(std::uint64_t n);     // "28,656"
// A number as short as it reads, "24", "600", "-2.5", with "+" before a
// positive one (and 0) when `sign` is set: limits and shifts in messages.
std::string shortNumber(double value, bool sign = false);
std::string secondsText(double seconds);  // "12.3 s"

// "minimal or c64", "rotate, audible or melody": names as a sentence lists
// the choices among them.
std::string alternatives(std::span<const std::string_view> names);

// A text (a message, a file name) as a terminal may show it: control
// characters written out as "\n", "\r", "\t" or "\x1B" (the C1 controls of
// Unicode too, which some terminals obey), and bytes that are not UTF-8 as
// "\xFF", so one message stays one line and nothing in a file name reaches
// the terminal as a command. Printable UTF-8 stays as it is.
std::string escapeControls(std::string_view text);

}  // namespace corvane
