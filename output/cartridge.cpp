/*
 * Copies the assembled player and overwrites, in place, its resolution byte and both channels'
 * tone tables, so the image keeps the template's size.
 */
#include "output/cartridge.h"

#include <cstddef>

namespace corvane {

std::string cartridgeImage(const Song& song) {
    std::string image(kPlayerTemplate.begin(), kPlayerTemplate.end());
    auto put = [&image](std::uint16_t address, int value) {
        // The image starts at the origin, so $F0FF less $F000 is byte 255.
        image[address - kCartridgeOrigin] = static_cast<char>(value & 0xFF);
    };
    put(kResolutionAddress, song.mask);
    for (std::size_t channel = 0; channel < 2; ++channel) {
        const std::vector<SongStep>& samples = song.channels[channel];
        // A table byte is the tone's index, as the tone symbols define it.
        for (std::size_t step = 0;
             step < samples.size() && step < static_cast<std::size_t>(kChannelSteps); ++step) {
            // Steps from kChannelSteps on are dropped; past a shorter channel's end the template's
            // bytes stay.
            put(static_cast<std::uint16_t>(kChannelTableAddresses[channel] + step),
                samples[step].toneIndex);
        }
    }
    return image;
}

}  // namespace corvane
