// The song include file "tsmsong.h": 6502 assembler source that an Atari 2600
// player includes. It holds the resolution value and the two channel tables,
// assembled at $F100 and $F800, 1,791 bytes each (so channel 1 leaves one
// free byte below $F800), one "    .byte #NAME" line per step with the tone's
// symbol. LF line ends only; the file ends with channel 2's last line.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "conversion/song.h"

namespace corvane {

inline constexpr const char* kSongIncludeName = "tsmsong.h";

// Where the player finds each channel's table: the include's ORG lines.
inline constexpr std::array<std::uint16_t, 2> kChannelTableAddresses = {0xF100, 0xF800};

std::string songIncludeText(const Song& song);

}  // namespace corvane
