#include "emulation/psid_header.h"

#include <cctype>

namespace corvane {
namespace {

std::uint16_t bigEndian16(std::span<const std::uint8_t> file, std::size_t at) {
    if (at + 1 >= file.size()) return 0;
    return static_cast<std::uint16_t>(file[at] << 8 | file[at + 1]);
}

std::uint32_t bigEndian32(std::span<const std::uint8_t> file, std::size_t at) {
    return static_cast<std::uint32_t>(bigEndian16(file, at)) << 16 | bigEndian16(file, at + 2);
}

// A 32-byte text field, Latin-1, ended by the first zero byte; shown as UTF-8.
std::string textField(std::span<const std::uint8_t> file, std::size_t at) {
    std::string text;
    for (std::size_t i = at; i < at + 32 && i < file.size() && file[i] != 0; ++i) {
        const std::uint8_t c = file[i];
        if (c < 0x20 || c == 0x7F) {
            text += '?';
        } else if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xC0 | c >> 6);
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// The first bytes of a file that is not a tune, as a reader would see them.
std::string opening(std::span<const std::uint8_t> file) {
    std::string shown;
    for (std::size_t i = 0; i < 4 && i < file.size(); ++i) {
        const std::uint8_t c = file[i];
        if (std::isprint(c)) {
            shown += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            shown += "\\x";
            shown += hex[c >> 4];
            shown += hex[c & 15];
        }
    }
    return "\"" + shown + "\"";
}

}  // namespace

Result<PsidHeader> parsePsidHeader(std::span<const std::uint8_t> file, const std::string& name) {
    const auto magicIs = [&file](const char* magic) {
        for (std::size_t i = 0; i < 4; ++i) {
            if (i >= file.size() || file[i] != static_cast<std::uint8_t>(magic[i])) return false;
        }
        return true;
    };
    if (!magicIs("PSID") && !magicIs("RSID")) {
        if (file.empty()) return Error{"tune file \"" + name + "\" is empty"};
        return Error{"tune file \"" + name + "\" is not a PSID or RSID tune (it starts with " +
                     opening(file) + ")"};
    }
    if (file.size() < kPsidHeaderFieldsEnd) {
        return Error{"tune file \"" + name + "\" is too short for a PSID header: it has " +
                     std::to_string(file.size()) + " bytes, the header fields need " +
                     std::to_string(kPsidHeaderFieldsEnd)};
    }
    PsidHeader h;
    h.magic.assign(file.begin(), file.begin() + 4);
    h.version = bigEndian16(file, 4);
    h.dataOffset = file[7];
    h.load = bigEndian16(file, 8);
    h.init = bigEndian16(file, 10);
    h.play = bigEndian16(file, 12);
    h.songs = bigEndian16(file, 14);
    h.startSong = bigEndian16(file, 16);
    h.speed = bigEndian32(file, 18);
    h.title = textField(file, 0x16);
    h.author = textField(file, 0x36);
    h.released = textField(file, 0x56);
    if (h.version >= 2) {
        h.flags = bigEndian16(file, 0x76);
        h.clock = static_cast<VideoClock>(h.flags >> 2 & 3);
        h.sidModel = static_cast<SidModel>(h.flags >> 4 & 3);
    }
    return h;
}

std::string videoClockName(VideoClock clock) {
    switch (clock) {
        case VideoClock::Pal: return "PAL";
        case VideoClock::Ntsc: return "NTSC";
        case VideoClock::Both: return "PAL and NTSC";
        case VideoClock::Unknown: break;
    }
    return "unknown";
}

std::string sidModelName(SidModel model) {
    switch (model) {
        case SidModel::Mos6581: return "6581";
        case SidModel::Mos8580: return "8580";
        case SidModel::Both: return "6581 and 8580";
        case SidModel::Unknown: break;
    }
    return "unknown";
}

}  // namespace corvane
