// Every song of a file in one run, the header's start song, and a
// collection's summary that tells silent, warned, refused and failed tunes
// apart; option values the program does not take are named in its words.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/conversion_tunes.h"
#include "support/psid_builder.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::contains;
using testing::kRts;
using testing::linesOf;
using testing::PsidBuilder;
using testing::readFile;
using testing::runCliWith;
using testing::TempDir;
using testing::tuneWith;

// Init keeps the song number less one in $F2; play sounds voice 1 at
// ($F2 + 1) * $10 in its high byte, so each song has a pitch of its own.
PsidBuilder threeSongs() {
    // Play loads $F2, clears the carry, adds 1 and shifts left four times. For song 3, init stores
    // 2, and 2 + 1 = 3 becomes $30; songs 1 and 2 give $10 and $20. Without the CLC, a carry left
    // set on entry would add one more and change the pitch.
    PsidBuilder tune = tuneWith({0x85, 0xF2, kRts}, {0xA5, 0xF2, 0x18, 0x69, 0x01, 0x0A, 0x0A, 0x0A,
                                                     0x0A, 0x8D, 0x01, 0xD4, kRts});
    tune.title = "Three";
    tune.songs = 3;
    // Not song 1, so a run that ignored the header and played the first song would be noticed.
    tune.startSong = 2;
    return tune;
}

TEST(EverySong, AllGivesOneFolderPerSongEachAsASingleRunOfThatSong) {
    TempDir dir(TempDir::Enter);
    threeSongs().writeTo("three.sid");
    // With --out-dir, --csv stands without a path and the file becomes steps.csv in each song's
    // folder. The single runs below name theirs.
    const auto all = runCliWith({"three.sid", "--subtune", "all", "--out-dir", "out", "--csv"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_TRUE(contains(all.out, "3 of 3 songs converted into out"));
    std::vector<std::string> songs;
    for (const auto& entry : fs::directory_iterator("out/three")) {
        songs.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order, so the names are sorted before they are compared.
    std::sort(songs.begin(), songs.end());
    EXPECT_EQ(songs, (std::vector<std::string>{"song-01", "song-02", "song-03"}));
    for (int song = 1; song <= 3; ++song) {
        SCOPED_TRACE(song);
        // Both files are written afresh for each song and compared byte for byte, so state carried
        // over from one song of the batch to the next would show as a difference.
        const auto alone = runCliWith({"three.sid", "--subtune", std::to_string(song), "-o",
                                       "alone.h", "--csv", "alone.csv"});
        ASSERT_EQ(alone.status, 0) << alone.err;
        const fs::path folder = fs::path("out/three") / ("song-0" + std::to_string(song));
        EXPECT_EQ(readFile(folder / "tsmsong.h"), readFile("alone.h"));
        EXPECT_EQ(readFile(folder / "steps.csv"), readFile("alone.csv"));
    }
    // Guards the loop above: if the song number were ignored everywhere, each folder would still
    // match its single run, but songs 1 and 2 would be alike.
    EXPECT_NE(readFile("out/three/song-01/tsmsong.h"), readFile("out/three/song-02/tsmsong.h"));
}

TEST(EverySong, StartTakesTheHeadersStartSongAloneAndInACollection) {
    TempDir dir(TempDir::Enter);
    threeSongs().writeTo("three.sid");
    // The header names song 2, so asking for 2 outright gives the bytes that start must reproduce.
    const auto second = runCliWith({"three.sid", "--subtune", "2", "-o", "second.h"});
    const auto start = runCliWith({"three.sid", "--subtune", "start", "-o", "start.h"});
    ASSERT_EQ(start.status, 0) << start.err;
    EXPECT_TRUE(contains(start.out, "song 2 of 3"));
    EXPECT_EQ(readFile("start.h"), readFile("second.h"));
    const auto batch = runCliWith({"three.sid", "--subtune", "start", "--out-dir", "out"});
    ASSERT_EQ(batch.status, 0) << batch.err;
    // With one song chosen, tsmsong.h goes straight into out/three, without the song-02 folder
    // that --subtune all makes.
    EXPECT_EQ(readFile("out/three/tsmsong.h"), readFile("second.h"));
}

TEST(EverySong, StartOnAHeaderWhoseStartSongIsZeroSaysItPlaysSongOne) {
    TempDir dir(TempDir::Enter);
    PsidBuilder tune = threeSongs();
    // Songs count from 1, so 0 names none. The run must still succeed with song 1 and only warn.
    tune.startSong = 0;
    tune.writeTo("zero.sid");
    const std::string warning =
        "warning: tune file \"zero.sid\" gives song 0 as the one it starts with, which is none; "
        "song 1 was played\n";
    const auto alone = runCliWith({"zero.sid", "--subtune", "start", "-o", "start.h"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_TRUE(contains(alone.out, "song 1 of 3"));
    // Compared whole, so this warning must be all there is on standard error, here and in the
    // collection run below.
    EXPECT_EQ(alone.err, warning);
    const auto batch = runCliWith({"zero.sid", "--subtune", "start", "--out-dir", "out"});
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(batch.err, warning);
    EXPECT_EQ(readFile("out/zero/tsmsong.h"), readFile("start.h"));
}

TEST(EverySong, TheSummaryTellsSilentWarnedRefusedAndFailedTunesApart) {
    TempDir dir(TempDir::Enter);
    fs::create_directories("tunes");
    // Voice 1 sounds, after an undocumented NOP ($1A) and a decimal ADC: two warnings.
    PsidBuilder warned =
        tuneWith({kRts}, {0x1A, 0xF8, 0x69, 0x01, 0xD8, 0xA9, 0x20, 0x8D, 0x01, 0xD4, kRts});
    // In the code above, SED ($F8) makes the ADC decimal and CLD ($D8) ends that mode; LDA #$20
    // and the store to $D401 then sound the voice.
    warned.title = "Warned";
    warned.writeTo("tunes/a-warned.sid");
    tuneWith({kRts}, {kRts}).writeTo("tunes/b-silent.sid");
    // Five letters with no tune header, so the file is refused as not being a tune. d-failed, by
    // contrast, has a proper header and fails as a tune.
    PsidBuilder::writeBytes("tunes/c-refused.sid", {'h', 'e', 'l', 'l', 'o'});
    tuneWith({kRts}, {0x4C, 0x40, 0x10}).writeTo("tunes/d-failed.sid");

    const auto run = runCliWith({"tunes", "--out-dir", "out", "--summary", "fit.csv"});
    // Warnings alone leave the status at 0, as the start song test shows. The refused and failed
    // tunes make it 1, yet the summary is still written.
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> rows = linesOf(readFile("fit.csv"));
    // A header line and one row for each of the four files, the refused one included.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_TRUE(contains(rows[1], "tunes/a-warned.sid,1,Warned,out/a-warned,warnings,2,"));
    EXPECT_TRUE(contains(rows[1], "undocumented"));
    // Silence counts as a warning, so this tune has the status warnings with a count of 1 and is
    // not among the failures.
    EXPECT_TRUE(
        contains(rows[2], "tunes/b-silent.sid,1,,out/b-silent,warnings,1,0,,,\"every step"));
    // d-failed comes before c-refused, so the rows do not simply follow the file names: the
    // refused file stands last.
    EXPECT_TRUE(contains(rows[3], "tunes/d-failed.sid,1,,out/d-failed,failed,0,,,,"));
    EXPECT_TRUE(contains(rows[4], "tunes/c-refused.sid,1,,out/c-refused,refused,0,,,,"));
    EXPECT_TRUE(contains(rows[4], "is not a PSID or RSID tune"));
    // The table puts the tune no one hears after those heard, and says so.
    const std::vector<std::string> table = linesOf(run.out);
    ASSERT_GE(table.size(), 3u);
    EXPECT_TRUE(contains(table[1], "a-warned.sid (\"Warned\")"));
    EXPECT_TRUE(contains(table[3], "no voice heard"));
    EXPECT_TRUE(contains(table[3], "b-silent.sid"));
}

// args follow the tune's name on the command line. says is the middle of the error line; the test
// adds the program's name before it and the pointer to --help after it.
struct Mend {
    const char* name;
    std::vector<std::string> args;
    const char* says;
};

class OptionWords : public ::testing::TestWithParam<Mend> {};

// The whole line is compared, so a change to any word of a message has to be made in its row too.
// The tune itself is good, which leaves the options as the only cause.
TEST_P(OptionWords, AreTheProgramsOwn) {
    TempDir dir(TempDir::Enter);
    threeSongs().writeTo("three.sid");
    std::vector<std::string> args = {"three.sid"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const auto run = runCliWith(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              std::string("corvane-cli: ") + GetParam().says + " (see corvane-cli --help)\n");
    EXPECT_FALSE(fs::exists("tsmsong.h"));
}

// 0 and 257 lie just outside the range 1 to 256, which does not depend on the three songs this
// tune has. --arange is one letter short of --arrange and gets a suggestion, while --loudness is
// near nothing and gets none. In SubtuneTwice both values are good, so the repeat alone is
// refused. OutputWithoutPath is given as -o but reported under its long name.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionWords,
    ::testing::Values(
        Mend{"SubtuneWord",
             {"--subtune", "two"},
             "--subtune takes a song number from 1 to 256, start or all, not \"two\""},
        Mend{"SubtuneZero",
             {"--subtune", "0"},
             "--subtune takes a song number from 1 to 256, start or all, not \"0\""},
        Mend{"SubtunePastThe256APsidHolds",
             {"--subtune", "257"},
             "--subtune takes a song number from 1 to 256, start or all, not \"257\""},
        Mend{"AllWithoutOutDir",
             {"--subtune", "all"},
             "--subtune all writes each song into a folder of its own: add --out-dir DIR to say "
             "where"},
        Mend{"Resolution",
             {"--resolution", "1:3"},
             "--resolution takes 1:1, 1:2, 1:4, 1:8 or 1:16, not \"1:3\""},
        Mend{"Misspelt",
             {"--arange", "audible"},
             "unknown option --arange; did you mean --arrange?"},
        Mend{"FarFromAny", {"--loudness"}, "unknown option --loudness"},
        Mend{"LengthTwice",
             {"--ttt", "x.ttt", "--length", "3", "--length", "4"},
             "--length is given more than once; give it once"},
        Mend{"SubtuneTwice",
             {"--subtune", "1", "--subtune", "2"},
             "--subtune is given more than once; give it once"},
        Mend{"OutputWithoutPath", {"-o"}, "--output needs a PATH"},
        Mend{"JobsNotANumber",
             {"--out-dir", "out", "--jobs", "many"},
             "--jobs takes a whole number of tunes at once from 1, not \"many\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OptionMends, InfoReadsALoadAddressOfZeroFromTheData) {
    TempDir dir(TempDir::Enter);
    PsidBuilder tune = threeSongs();
    // A PSID header with load address 0 means that the data's first two bytes hold the address,
    // low byte first. --info must show that address and also say what the header holds.
    tune.embedLoadAddress = true;  // the header says 0; $1000 comes before the code
    tune.writeTo("three.sid");
    const auto run = runCliWith({"three.sid", "--info"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out,
                         "load:       $1000 (from the data's first two bytes; the "
                         "header says $0000)"));
}

TEST(OptionMends, OneSemitoneIsSingular) {
    TempDir dir(TempDir::Enter);
    threeSongs().writeTo("three.sid");
    const auto run = runCliWith({"three.sid", "--transpose", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The closing bracket right after "semitone" is what makes this check turn down "semitones".
    EXPECT_TRUE(contains(run.out, ", transposed +1 semitone)"));
}

}  // namespace
}  // namespace corvane
