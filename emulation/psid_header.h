// The header of a tune file in the PSID layout ("PSID" or "RSID" magic).
//
// All multi-byte fields are big-endian. The converter runs a tune from its
// data offset (byte 7 alone: the low byte of the 16-bit field) and its load,
// init and play addresses; the rest (songs, speed flags, texts, clock and SID
// model) describe the tune to the musician and pick the frame rate. Version 1
// headers end at $76; fields a short file lacks read as 0 or empty.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/result.h"

namespace corvane {

// A header counts its songs in 16 bits, but the songs past 256 have no speed
// bit and no init value of their own: 256 is the most a tune holds.
inline constexpr int kMostPsidSongs = 256;

// The header fields the machine needs to run the tune end here.
inline constexpr std::size_t kPsidHeaderFieldsEnd = 14;

enum class VideoClock { Unknown, Pal, Ntsc, Both };
enum class SidModel { Unknown, Mos6581, Mos8580, Both };

struct PsidHeader {
    std::string magic;  // "PSID" or "RSID"
    int version = 0;
    std::uint8_t dataOffset = 0;
    std::uint16_t load = 0;  // 0: the data begins with its load address
    std::uint16_t init = 0;
    std::uint16_t play = 0;  // 0: init installs its own interrupt routine
    int songs = 0;
    int startSong = 0;
    // Bit n (n < 32) set: song n + 1 is timed by the CIA timer, not by the
    // video frame.
    std::uint32_t speed = 0;
    std::string title;
    std::string author;
    std::string released;
    std::uint16_t flags = 0;  // version 2 and later
    VideoClock clock = VideoClock::Unknown;
    SidModel sidModel = SidModel::Unknown;
    // Version 3 and 4: the addresses of a second and a third SID ($7A and
    // $7B: the middle bytes of $Dxx0, even, $42-$7F or $E0-$FE); 0 for none
    // (or an address no C64 decodes, which players leave out as well).
    std::uint16_t secondSid = 0;
    std::uint16_t thirdSid = 0;

    bool isRsid() const { return magic == "RSID"; }
    // The SIDs the tune plays on, the first at $D400.
    int sidChips() const { return 1 + (secondSid != 0) + (thirdSid != 0); }
    // Whether the speed bit of `song` (from 1) is set; songs past 32 share
    // bit 31.
    bool isCiaTimed(int song) const {
        return song >= 1 && (speed >> (song > 32 ? 31 : song - 1) & 1) != 0;
    }
};

// Reads the header of `file`; `name` is how messages refer to it. Refuses a
// file too short for the address fields, or one that is not a PSID or RSID
// tune at all.
Result<PsidHeader> parsePsidHeader(std::span<const std::uint8_t> file, const std::string& name);

// Reads the header as the format defines every field, for a player that
// trusts them all (libsidplayfp does): the version (PSID 1 to 4, RSID 2 to
// 4), the whole 16-bit data offset (past the header, inside the file), at
// least two bytes of C64 data after the load address, data that ends by
// $FFFF from its load address, 1 to 256 songs with the start song among
// them, and an RSID's load, play and speed fields at 0. Refuses anything else
// with one line naming the field and its value. The minimal machine does not
// use this: it reads byte 7 alone as the data offset and wraps at $FFFF.
Result<PsidHeader> parseWholePsidHeader(std::span<const std::uint8_t> file,
                                        const std::string& name);
// The same checks on a header parsePsidHeader has read from `file`.
Result<PsidHeader> checkWholePsidHeader(PsidHeader header, std::span<const std::uint8_t> file,
                                        const std::string& name);

std::string videoClockName(VideoClock clock);  // "PAL", "NTSC", "PAL and NTSC", "unknown"
std::string sidModelName(SidModel model);      // "6581", "8580", "6581 and 8580", "unknown"

}  // namespace corvane
