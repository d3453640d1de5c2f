// Images of the C64's three ROMs, for tunes that need more than Corvane's
// stand-in KERNAL: BASIC programs, and tunes that call KERNAL routines
// beyond its interrupt exits and jump table (stand_in_kernal.h). Corvane ships
// none of them; the musician gives images of ROMs they own, and each is
// checked for the size of its chip before the machine sees it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/result.h"

namespace corvane {

enum class C64Rom { Kernal, Basic, Chargen };

// 8,192 bytes for the KERNAL and BASIC ROMs, 4,096 for the character ROM.
std::size_t c64RomSize(C64Rom rom);
const char* c64RomName(C64Rom rom);  // "KERNAL", "BASIC", "character"

// An empty image means the ROM is not there.
struct C64RomImages {
    std::vector<std::uint8_t> kernal;
    std::vector<std::uint8_t> basic;
    std::vector<std::uint8_t> chargen;
};

// Reads the image of `rom` from `path`; refuses a file of any other size.
Result<std::vector<std::uint8_t>> readC64Rom(C64Rom rom, const std::filesystem::path& path);

}  // namespace corvane
