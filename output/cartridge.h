// A 4 KiB Atari 2600 cartridge that plays a converted song on an NTSC
// console and loops at the end.
//
// The image is the player of player/player.asm, assembled at build time,
// with the song placed where its "tsmsong.h" puts it: channel 1's 1,791
// tone bytes at $F100, channel 2's at $F800, and the resolution value at
// $F0FF, the byte the player reads it from. The result is byte for byte
// what dasm makes of the player and that song's "tsmsong.h".
#pragma once

#include <cstdint>
#include <string>

#include "conversion/song.h"
#include "output/player_template.h"
#include "output/song_include.h"

namespace corvane {

inline constexpr std::uint16_t kCartridgeOrigin = 0xF000;
inline constexpr std::uint16_t kResolutionAddress = 0xF0FF;

// The cartridge image for the song, as the bytes of a .bin file.
std::string cartridgeImage(const Song& song);

}  // namespace corvane
