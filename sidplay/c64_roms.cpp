/*
 * Loads a C64 ROM image, accepting it only at the exact size of its chip, and otherwise explains
 * the refusal with the ROM, the path and both sizes.
 */
#include "sidplay/c64_roms.h"

#include <string>

#include "common/bounded_read.h"
#include "common/text.h"

namespace corvane {

std::size_t c64RomSize(C64Rom rom) { return rom == C64Rom::Chargen ? 4096 : 8192; }

const char* c64RomName(C64Rom rom) {
    switch (rom) {
        case C64Rom::Kernal: return "KERNAL";
        case C64Rom::Basic: return "BASIC";
        case C64Rom::Chargen: return "character";
    }
    return "?";
}

Result<std::vector<std::uint8_t>> readC64Rom(C64Rom rom, const std::filesystem::path& path) {
    const std::string what =
        std::string("the ") + c64RomName(rom) + " ROM image \"" + path.string() + "\"";
    // One byte past the chip's size is enough to tell a file that is too long.
    Result<std::vector<std::uint8_t>> read = readUpTo(path, c64RomSize(rom), what);
    if (!read) return Error{read.message()};
    std::vector<std::uint8_t>& image = read.value();
    const std::size_t got = image.size();
    if (got != c64RomSize(rom)) {
        std::string size = groupedNumber(got);
        // Here `got` only tells where reading stopped: 8,193 for a 16,384-byte KERNAL file, so the
        // message asks the file system for the whole size. If that fails, it says "more than
        // 8,192".
        if (got > c64RomSize(rom)) {
            std::error_code unknown;
            const std::uintmax_t whole = std::filesystem::file_size(path, unknown);
            size = unknown ? "more than " + groupedNumber(c64RomSize(rom)) : groupedNumber(whole);
        }
        return Error{what + " has " + size + " bytes; the C64's " + c64RomName(rom) + " ROM has " +
                     groupedNumber(c64RomSize(rom))};
    }
    // `image` is a reference into `read`, so the bytes would be copied without the explicit move.
    return std::move(image);
}

}  // namespace corvane
