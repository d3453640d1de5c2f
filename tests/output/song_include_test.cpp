// The song include file "tsmsong.h" that the Atari 2600 player assembles:
// the resolution value, then channel 1's table at $F100 and channel 2's at
// $F800, LF line ends only.
#include "output/song_include.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "output/file_output.h"
#include "support/conversion_tunes.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::kRts;
using testing::linesOf;
using testing::readFile;
using testing::repeatLine;
using testing::steadyChordPlay;
using testing::TempDir;
using testing::TuneRun;
using testing::tuneWith;

// The tone index of LEAD_H3: 212 = 6 x 32 + 20, one divider step after LEAD_C4 at 211.
constexpr int kLeadH3 = 212;

// Each callback maps a step to a tone index, and index 0 is SILENT, so both channels rest
// throughout and only the mask varies.
Song silentSong(ResolutionMask mask) {
    return testing::song(
        mask, [](int) { return 0; }, [](int) { return 0; });
}

TEST(SongInclude, TheFileOfAConvertedTuneIsLaidOutLineByLine) {
    TuneRun run;
    // The 3 is the resolution mask that the file's first line must show.
    Result<Conversion> result = run.convert(tuneWith({kRts}, steadyChordPlay()), 3);
    ASSERT_TRUE(result) << result.message();
    const Song& song = result.value().song;
    const std::filesystem::path path = run.dir() / kSongIncludeName;
    ASSERT_TRUE(writeFilesAtomically({{path, songIncludeText(song)}}));

    const std::string file = readFile(path);
    // rfind with position 0 can match only at the very start, so this tests a prefix without
    // searching the rest of the file.
    EXPECT_EQ(file.rfind(
                  "SIDRES_AND_VAL = 3\n\n        ORG $F100\nchanneldata1\n    .byte #LEAD_H3\n", 0),
              0u);
    // The resolution line and a blank one, ORG and label, channel 1's 1,791 steps, then blank, ORG
    // and label, and channel 2's 1,791 steps: 3,589 lines in all.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 2 + 2 + 1791 + 3 + 1791);
    EXPECT_EQ(std::count(file.begin(), file.end(), '\r'), 0);

    const std::vector<std::string> lines = linesOf(file);
    // Must stop the test on a mismatch, as the fixed indexes below would run past the end of a
    // shorter list.
    ASSERT_EQ(lines.size(), 3589u);
    EXPECT_EQ(lines[0], "SIDRES_AND_VAL = 3");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "        ORG $F100");
    EXPECT_EQ(lines[3], "channeldata1");
    EXPECT_EQ(lines[4], "    .byte #LEAD_H3");
    // Channel 1's steps start at index 4, so step 1,791 is at 4 + 1790 = 1794.
    EXPECT_EQ(lines[1794], "    .byte #NOISE_H1");  // channel 1's last line
    EXPECT_EQ(lines[1795], "");
    EXPECT_EQ(lines[1796], "        ORG $F800");
    EXPECT_EQ(lines[1797], "channeldata2");
    // Channel 2 takes the voices in the order 2, 3, 1, so it opens on voice 2's tone. As 1791 = 3
    // x 597, its last step falls on voice 1, whose LEAD_H3 also opens channel 1.
    EXPECT_EQ(lines[1798], "    .byte #SQUARE_H4_1");
    // The file ends with channel 2's last line and its LF.
    EXPECT_EQ(file.substr(file.size() - 20), "\n    .byte #LEAD_H3\n");
    EXPECT_EQ(file, songIncludeText(song));
}

TEST(SongInclude, TheFirstLineGivesTheResolutionMask) {
    for (const int mask : kResolutionMasks) {
        const std::string text = songIncludeText(silentSong(mask));
        EXPECT_EQ(text.substr(0, text.find('\n')), "SIDRES_AND_VAL = " + std::to_string(mask));
    }
    // A mask of two digits must leave the layout alone: 19 characters, two LFs and the first space
    // of the ORG line's indent make 22.
    EXPECT_EQ(songIncludeText(silentSong(15)).substr(0, 22), "SIDRES_AND_VAL = 15\n\n ");
}

TEST(SongInclude, ALongerFileOfTheSameNameIsReplacedWhole) {
    TempDir cwd(TempDir::Enter);
    // Longer than the new file, with CR LF line ends.
    std::string old;
    // 20,000 lines of 33 bytes make 660,000 bytes, about ten times the new file, so any old tail
    // would show.
    for (int i = 0; i < 20000; ++i) old += "; an older and much longer song\r\n";
    testing::PsidBuilder::writeBytes(kSongIncludeName, {old.begin(), old.end()});

    // Each repeated line brings its own LF, so the "\n" before the second ORG below yields the
    // blank line.
    const std::string ch1 = repeatLine("LEAD_H3", 1791);
    const std::string ch2 = repeatLine("SILENT", 1791);
    const Song song = testing::song(
        15, [](int) { return kLeadH3; }, [](int) { return 0; });
    ASSERT_TRUE(writeFilesAtomically({{kSongIncludeName, songIncludeText(song)}}));
    EXPECT_EQ(readFile(cwd / kSongIncludeName),
              "SIDRES_AND_VAL = 15\n\n        ORG $F100\n"
              "channeldata1\n" +
                  ch1 +
                  "\n        ORG $F800\n"
                  "channeldata2\n" +
                  ch2);
    // Nothing else is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cwd.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(SongInclude, AFolderThatDoesNotExistIsAnErrorNamingThePath) {
    TempDir dir;
    const std::filesystem::path path = dir / "no-such-folder" / kSongIncludeName;
    // No WriteOptions are passed, so the missing folder is an error and is not created; the empty
    // folder at the end confirms it.
    Status written = writeFilesAtomically({{path, songIncludeText(silentSong(0))}});
    ASSERT_FALSE(written);
    EXPECT_TRUE(testing::contains(written.message(), path.string()));
    EXPECT_TRUE(testing::contains(written.message(), "No such file or directory"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace corvane
