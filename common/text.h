// How addresses and counts are written in messages: "$D400", "20,000,000".
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

std::string hexAddress(std::uint16_t address);  // "$0314"
std::string hexByte(std::uint8_t value);        // "$CB"
std::string groupedNumber(std::uint64_t n);     // "28,656"

}  // namespace corvane
