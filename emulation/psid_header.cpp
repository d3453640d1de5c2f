/*
 * Turns the leading bytes of a tune file into a PsidHeader in two stages. The lenient stage
 * insists only on the magic and on the bytes up to the play address; later fields the file lacks
 * read as 0 or empty. The strict stage takes that header together with the same bytes, because the
 * header keeps just the low byte of the data offset, and returns it unchanged or an error for the
 * first rule broken. Its checks up to the memory fit depend on their order: the earlier ones make
 * the later reads and subtractions valid.
 */
#include "emulation/psid_header.h"

#include <utility>

#include "common/text.h"
#include "emulation/tune_file.h"

namespace corvane {
namespace {

// A field with only its first byte in the file reads as 0, not as that byte alone.
std::uint16_t bigEndian16(std::span<const std::uint8_t> file, std::size_t at) {
    if (at + 1 >= file.size()) return 0;
    return static_cast<std::uint16_t>(file[at] << 8 | file[at + 1]);
}

// The halves are bounded separately: in a 20-byte file the field at 18 keeps its high half and
// gets 0 for the low one.
std::uint32_t bigEndian32(std::span<const std::uint8_t> file, std::size_t at) {
    return static_cast<std::uint32_t>(bigEndian16(file, at)) << 16 | bigEndian16(file, at + 2);
}

// A 32-byte text field, Latin-1, ended by the first zero byte; shown as UTF-8.
std::string textField(std::span<const std::uint8_t> file, std::size_t at) {
    std::string text;
    // A text that fills all 32 bytes has no zero after it, so the length ends the loop too.
    for (std::size_t i = at; i < at + 32 && i < file.size() && file[i] != 0; ++i) {
        const std::uint8_t c = file[i];
        if (c < 0x20 || c == 0x7F) {
            text += '?';
        } else if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            // Latin-1 codes equal their Unicode code points, so $80 to $FF need two UTF-8 bytes:
            // the top two bits go in the first, the low six in the second. $E9 becomes $C3 $A9.
            text += static_cast<char>(0xC0 | c >> 6);
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// The format's limits.
constexpr int kLastPsidVersion = 4;
constexpr std::size_t kC64MemorySize = 0x10000;
// After any load address in the data: libsidplayfp reads two bytes there to
// see whether they are a second load address.
constexpr std::size_t kLeastC64Data = 2;

// A second or third SID's address byte as the header gives it: $Dxx0, in
// the I/O area and not the first SID's page; 0 for any other byte.
std::uint16_t extraSidAddress(std::uint8_t middle) {
    // The byte supplies the middle two digits: $42 gives $D420 and $FE gives $DFE0. The gap from
    // $80 to $DF would be $D800 to $DDFF, where colour RAM and the CIAs sit.
    const bool decoded = (middle & 1) == 0 &&
                         ((middle >= 0x42 && middle <= 0x7F) || (middle >= 0xE0 && middle <= 0xFE));
    return decoded ? static_cast<std::uint16_t>(0xD000 | middle << 4) : 0;
}

}  // namespace

Result<PsidHeader> parsePsidHeader(std::span<const std::uint8_t> file, const std::string& name) {
    const auto magicIs = [&file](const char* magic) {
        for (std::size_t i = 0; i < 4; ++i) {
            // The bound is tested per byte, so a file shorter than the magic fails to match
            // instead of being read past its end.
            if (i >= file.size() || file[i] != static_cast<std::uint8_t>(magic[i])) return false;
        }
        return true;
    };
    if (!magicIs("PSID") && !magicIs("RSID")) {
        if (file.empty()) return Error{tuneFileNamed(name) + " is empty"};
        // None of its bytes are shown: the file may be anything at all, a
        // password file as well as a picture.
        return Error{tuneFileNamed(name) +
                     " is not a PSID or RSID tune: it does not begin with \"PSID\" or \"RSID\""};
    }
    // This makes the unchecked read of byte 7 below valid. Fields from offset 14 on may still be
    // absent.
    if (file.size() < kPsidHeaderFieldsEnd) {
        return Error{tuneFileNamed(name) + " is too short for a PSID header: it has " +
                     std::to_string(file.size()) + " bytes, the header fields need " +
                     std::to_string(kPsidHeaderFieldsEnd)};
    }
    PsidHeader h;
    h.magic.assign(file.begin(), file.begin() + 4);
    h.version = bigEndian16(file, 4);
    // A field of $017C becomes $7C here; the strict check reads both bytes again.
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
    // In a version 1 file the bytes from $76 on can already be C64 data, so they must not be taken
    // for flags.
    if (h.version >= 2) {
        h.flags = bigEndian16(file, 0x76);
        // The casts rely on the enumerators standing in the order of the two-bit codes. Flags of
        // $14 give 1 for both, which is PAL and 6581.
        h.clock = static_cast<VideoClock>(h.flags >> 2 & 3);
        h.sidModel = static_cast<SidModel>(h.flags >> 4 & 3);
    }
    if (h.version >= 3 && file.size() > 0x7A) {
        h.secondSid = extraSidAddress(file[0x7A]);
        // A third SID counts only beside a usable second one, and one at the second's address is
        // dropped as no further chip.
        if (h.version >= 4 && h.secondSid != 0 && file.size() > 0x7B) {
            h.thirdSid = extraSidAddress(file[0x7B]);
            if (h.thirdSid == h.secondSid) h.thirdSid = 0;
        }
    }
    return h;
}

Result<PsidHeader> parseWholePsidHeader(std::span<const std::uint8_t> file,
                                        const std::string& name) {
    Result<PsidHeader> parsed = parsePsidHeader(file, name);
    if (!parsed) return parsed;
    return checkWholePsidHeader(std::move(parsed.value()), file, name);
}

// The header must have been read from this same `file`: the data offset and a load address within
// the data come from the bytes, the rest from the header.
Result<PsidHeader> checkWholePsidHeader(PsidHeader header, std::span<const std::uint8_t> file,
                                        const std::string& name) {
    const PsidHeader& h = header;
    const std::string tune = tuneFileNamed(name) + " ";
    const auto refused = [&tune](const std::string& why) { return Error{tune + why}; };

    const int firstVersion = h.isRsid() ? 2 : 1;
    if (h.version < firstVersion || h.version > kLastPsidVersion) {
        return refused("is " + h.magic + " version " + std::to_string(h.version) + "; " + h.magic +
                       " tunes are versions " + std::to_string(firstVersion) + " to " +
                       std::to_string(kLastPsidVersion));
    }
    // Version 1 ends after the texts; version 2 adds the flags, the
    // relocation pages and the second and third SID's addresses.
    const std::size_t headerSize = h.version == 1 ? 0x76 : 0x7C;
    const std::size_t dataAt = bigEndian16(file, 6);
    if (dataAt < headerSize) {
        return refused("gives its data offset as " + std::to_string(dataAt) + ", inside its " +
                       std::to_string(headerSize) + "-byte header");
    }
    // Has to come before the subtractions below, which are unsigned and would wrap for an offset
    // past the end.
    if (dataAt >= file.size()) {
        return refused("holds no C64 data: its data offset " + std::to_string(dataAt) +
                       " is at or past the end of the file (" + std::to_string(file.size()) +
                       " bytes)");
    }
    // A load address held in the data takes two bytes that are never placed in memory, so such a
    // file needs four bytes here, not two.
    const std::size_t addressBytes = h.load == 0 ? 2 : 0;
    if (file.size() - dataAt < addressBytes + kLeastC64Data) {
        const std::size_t left = file.size() - dataAt;
        return refused("holds too little C64 data: " + std::to_string(left) +
                       (left == 1 ? " byte" : " bytes") + " after its header, where " +
                       (h.load == 0 ? "the load address and " : "") +
                       "at least two bytes of code belong");
    }
    // Low byte first, unlike the header's own fields: $00 $10 means $1000.
    const std::uint16_t load =
        h.load != 0 ? h.load : static_cast<std::uint16_t>(file[dataAt] | file[dataAt + 1] << 8);
    const std::size_t dataSize = file.size() - dataAt - addressBytes;
    // The sum is wider than 16 bits, so it cannot wrap. From $F000, 4096 bytes reach exactly
    // $10000 and pass; one more is refused.
    if (load + dataSize > kC64MemorySize) {
        return refused("does not fit in the C64's memory: its " + groupedNumber(dataSize) +
                       " bytes of C64 data from the load address " + hexAddress(load) +
                       " run past $FFFF");
    }
    if (h.songs < 1 || h.songs > kMostPsidSongs) {
        return refused("gives " + groupedNumber(static_cast<std::uint64_t>(h.songs)) +
                       " songs; a tune has 1 to " + std::to_string(kMostPsidSongs));
    }
    if (h.startSong < 1 || h.startSong > h.songs) {
        return refused("gives song " + groupedNumber(static_cast<std::uint64_t>(h.startSong)) +
                       " as the one it starts with, but its songs are 1 to " +
                       std::to_string(h.songs));
    }
    if (h.isRsid()) {
        // A real C64 loads an RSID tune as a program: the load address is in
        // the data, and the tune's own interrupts time it.
        const struct {
            const char* field;
            std::uint32_t value;
            std::string shown;
        } zero[] = {{"load address", h.load, hexAddress(h.load)},
                    {"play address", h.play, hexAddress(h.play)},
                    {"speed", h.speed, std::to_string(h.speed)}};
        // The first non-zero field in table order is the one reported.
        for (const auto& z : zero) {
            if (z.value != 0) {
                return refused("is an RSID tune whose header gives the " + std::string(z.field) +
                               " " + z.shown + "; an RSID header leaves it at 0");
            }
        }
    }
    return header;
}

std::string videoClockName(VideoClock clock) {
    switch (clock) {
        case VideoClock::Pal: return "PAL";
        case VideoClock::Ntsc: return "NTSC";
        case VideoClock::Both: return "PAL and NTSC";
        // Unknown leaves the switch for the shared return below, which also serves a value outside
        // the enumerators.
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
