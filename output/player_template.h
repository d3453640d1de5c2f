// The 2600 player assembled against a placeholder song: a 4 KiB cartridge
// image for $F000-$FFFF whose tables and resolution byte are filled in per
// song. Built from player/player.asm at build time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvane {

inline constexpr std::size_t kCartridgeSize = 4096;

extern const std::array<std::uint8_t, kCartridgeSize> kPlayerTemplate;

}  // namespace corvane
