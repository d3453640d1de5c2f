// Builds PSID tune files for tests from a few lines of code:
//
//   PsidBuilder tune;
//   tune.init = 0x1000; tune.play = 0x1003;
//   tune.code = {0x60, 0xA9, 0x42, 0x8D, 0x00, 0xD4, 0x60};
//   auto path = tune.writeTo(dir / "tune.sid");
//
// The header is a version 2 PSID header (124 bytes). With `embedLoadAddress`
// the header's load address is 0 and the data begins with the address, low
// byte first, as most real tunes are stored. `magic` "RSID" makes a tune for
// a real C64 (it wants `embedLoadAddress` and play 0).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvane::testing {

// Bits of `flags`.
inline constexpr std::uint16_t kPsidBasic = 0x0002;  // RSID: the tune is a BASIC program
inline constexpr std::uint16_t kPsidPal = 0x0004;
inline constexpr std::uint16_t kPsidNtsc = 0x0008;

struct PsidBuilder {
    std::uint16_t load = 0x1000;
    std::uint16_t init = 0x1000;
    std::uint16_t play = 0x1003;
    std::uint16_t songs = 1;
    std::uint16_t startSong = 1;
    std::uint32_t speed = 0;  // bit n: song n + 1 is timed by the CIA
    std::uint16_t flags = 0;  // version 2: clock in bits 2-3, SID model in 4-5
    const char* magic = "PSID";
    std::string title, author, released;
    std::uint8_t dataOffset = 0x7C;
    bool embedLoadAddress = false;
    // Version 3 and 4 name a second and a third SID: $Dxx0 as its middle
    // byte ($42 for $D420).
    std::uint16_t version = 2;
    std::uint8_t secondSid = 0;
    std::uint8_t thirdSid = 0;
    std::vector<std::uint8_t> code;

    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> file(dataOffset < 0x16 ? 0x16 : dataOffset, 0);
        for (int i = 0; i < 4; ++i)
            file[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(magic[i]);
        auto put16 = [&file](std::size_t at, std::uint16_t v) {
            file[at] = static_cast<std::uint8_t>(v >> 8);
            file[at + 1] = static_cast<std::uint8_t>(v);
        };
        put16(4, version);
        put16(6, dataOffset);
        put16(8, embedLoadAddress ? 0 : load);
        put16(10, init);
        put16(12, play);
        put16(14, songs);
        put16(16, startSong);
        put16(18, static_cast<std::uint16_t>(speed >> 16));
        put16(20, static_cast<std::uint16_t>(speed));
        auto putText = [&file](std::size_t at, const std::string& text) {
            for (std::size_t i = 0; i < text.size() && i < 32 && at + i < file.size(); ++i)
                file[at + i] = static_cast<std::uint8_t>(text[i]);
        };
        putText(0x16, title);
        putText(0x36, author);
        putText(0x56, released);
        if (file.size() >= 0x78) put16(0x76, flags);
        if (file.size() >= 0x7C) {
            file[0x7A] = secondSid;
            file[0x7B] = thirdSid;
        }
        file.resize(dataOffset);
        if (embedLoadAddress) {
            file.push_back(static_cast<std::uint8_t>(load));
            file.push_back(static_cast<std::uint8_t>(load >> 8));
        }
        file.insert(file.end(), code.begin(), code.end());
        return file;
    }

    std::filesystem::path writeTo(const std::filesystem::path& path) const {
        writeBytes(path, bytes());
        return path;
    }

    static void writeBytes(const std::filesystem::path& path,
                           const std::vector<std::uint8_t>& data) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()),
                  static_cast<std::streamsize>(data.size()));
    }
};

}  // namespace corvane::testing
