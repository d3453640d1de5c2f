/*
 * Joins the mask and two ready-made channel texts into one assembly include, and returns the file
 * writer's status to the caller.
 */
#include "conversion/song_include.h"

#include "conversion/file_output.h"

namespace corvane {

std::string songIncludeText(ResolutionMask mask, const ChannelText& channel1,
                            const ChannelText& channel2) {
    std::string text = "SIDRES_AND_VAL = " + std::to_string(mask) + "\n\n";
    // At one byte a step, 1,791 steps from $F100 end at $F7FE, just below the second table.
    text += "        ORG $F100\nchanneldata1\n";
    text += channel1;
    text += "\n        ORG $F800\nchanneldata2\n";
    text += channel2;
    return text;
}

Status writeSongInclude(const std::filesystem::path& path, ResolutionMask mask,
                        const ChannelText& channel1, const ChannelText& channel2) {
    return writeFilesAtomically({{path, songIncludeText(mask, channel1, channel2)}});
}

}  // namespace corvane
