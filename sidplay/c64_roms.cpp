#include "sidplay/c64_roms.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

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
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        return Error{"cannot open " + what + ": " + std::strerror(EISDIR)};
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int reason = errno;
        return Error{"cannot open " + what + ": " +
                     (reason ? std::strerror(reason) : "unknown reason")};
    }
    // One byte past the chip's size is enough to tell a file that is too long.
    std::vector<std::uint8_t> image(c64RomSize(rom) + 1);
    in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (in.bad()) {
        const int reason = errno;
        return Error{"cannot read " + what + ": " +
                     (reason ? std::strerror(reason) : "read error")};
    }
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got != c64RomSize(rom)) {
        std::string size = groupedNumber(got);
        if (got > c64RomSize(rom)) {
            std::error_code unknown;
            const std::uintmax_t whole = std::filesystem::file_size(path, unknown);
            size = unknown ? "more than " + groupedNumber(c64RomSize(rom)) : groupedNumber(whole);
        }
        return Error{what + " has " + size + " bytes; the C64's " + c64RomName(rom) + " ROM has " +
                     groupedNumber(c64RomSize(rom))};
    }
    image.resize(got);
    return image;
}

}  // namespace corvane
