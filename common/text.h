// How addresses and counts are written in messages: "$D400", "20,000,000".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

std::string hexAddress(std::uint16_t address);  // "$0314"
std::string hexByte(std::uint8_t value);        // "$CB"
std::string groupedNumber(std::uint64_t n);     // "28,656"

// "minimal or c64", "rotate, audible or melody": names as a sentence lists
// the choices among them.
std::string alternatives(std::span<const std::string_view> names);

}  // namespace corvane
