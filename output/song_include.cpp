/*
 * Writes a song as assembler text: the step mask, then each channel's table behind its own ORG
 * line, with one tone name per step.
 */
#include "output/song_include.h"

#include "common/text.h"
#include "conversion/tia_sound_table.h"

namespace corvane {
namespace {

void appendTable(std::string& text, const std::vector<SongStep>& channel) {
    for (const SongStep& step : channel) {
        text += "    .byte #";
        text += kTiaSounds[static_cast<std::size_t>(step.toneIndex)].name;
        text += '\n';
    }
}

}  // namespace

std::string songIncludeText(const Song& song) {
    std::string text = "SIDRES_AND_VAL = " + std::to_string(song.mask) + "\n\n";
    // Room for both tables at 24 characters a line and 64 for the headings.
    text.reserve(static_cast<std::size_t>(kChannelSteps) * 2 * 24 + 64);
    text += "        ORG " + hexAddress(kChannelTableAddresses[0]) + "\nchanneldata1\n";
    appendTable(text, song.channels[0]);
    text += "\n        ORG " + hexAddress(kChannelTableAddresses[1]) + "\nchanneldata2\n";
    appendTable(text, song.channels[1]);
    return text;
}

}  // namespace corvane
