// corvane-cli --ttt, --ttt-wav and --length: the TIATracker module as a file
// the tracker reads, beside the include, which stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/cli_run.h"
#include "support/conversion_tunes.h"
#include "support/temp_dir.h"
#include "support/ttt_reader.h"

namespace corvane {
namespace {

using testing::runCliWith;
using testing::TempDir;

// CORVANE_TRACKER_TUNES is a macro the build must define as the directory of the test tunes;
// callers pass a bare name and get the path of its .sid file.
std::string tune(const std::string& name) {
    return (std::filesystem::path(CORVANE_TRACKER_TUNES) / (name + ".sid")).string();
}

// Binary mode keeps line endings as written, so two texts compare byte for byte. A file that
// cannot be opened gives an empty string and no error, which leaves it to the caller's checks to
// notice.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(TrackerModuleCli, ALoopingTuneGivesAModuleThatLoopsAndAWavOfOnePass) {
    TempDir dir;
    const auto run =
        runCliWith({tune("loop"), "--arrange", "audible", "--ttt", (dir / "song.ttt").string(),
                    "--ttt-wav", (dir / "module.wav").string(), "--length", "loop"});
    // An assertion, not an expectation: everything below reads files that exist only if the run
    // succeeded.
    ASSERT_EQ(run.status, 0) << run.err;
    // The figures hang together. The bytes left are 4,092 less the module's 306 and 73 more, which
    // gives 3,713. The pass is 696 frames: 11.6 s at the console's 59.94 a second, but 13.9 s at
    // the tune's rate of about 50. A change to the tune or to the packing of patterns moves
    // several of them at once.
    EXPECT_NE(run.out.find("; module: 4 patterns at speed 12, 306 bytes in ROM with its player "
                           "(the include takes 3,582), fits a 4 KiB cartridge with TIATracker's "
                           "player and framework, 3,713 bytes left for the game; a pass of 11.6 s "
                           "on an NTSC console plays 13.9 s of the tune, looping back to 1.9 s of "
                           "the tune\n"),
              std::string::npos)
        << run.out;
    Result<TrackerModule> module = testing::readTrackerModule(fileText(dir / "song.ttt"));
    ASSERT_TRUE(module) << module.message();
    EXPECT_EQ(module.value().metaName, "Intro and a loop");
    EXPECT_EQ(module.value().metaAuthor, "Corvane tests");
    EXPECT_EQ(module.value().metaComment,
              "Released: 2026. Converted by Corvane (subtune 1, resolution 1:1, arrangement "
              "audible).");
    // 696 frames at 59.94 a second, 16-bit stereo after a 44-byte header.
    const auto wavBytes = std::filesystem::file_size(dir / "module.wav");
    // Four bytes make one stereo sample, so the expected count is about 512,072; the margin of 2
    // samples allows for rounding at the end of the pass.
    EXPECT_NEAR(static_cast<double>(wavBytes - 44) / 4, 696 / 59.94 * 44100, 2);
    // Only the module and its WAV were asked for: no include beside them.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 2);
}

TEST(TrackerModuleCli, TheModuleGoesToStandardOutputAndTheIncludeKeepsItsSteps) {
    TempDir dir;
    const std::string include = (dir / "tsmsong.h").string();
    // The plain run sets the reference: the same tune and the same include path, without a module.
    const auto plain = runCliWith({tune("noloop"), "-o", include});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Has to be read before the second run, which is given the same path for its include.
    const std::string before = fileText(include);
    const auto run = runCliWith({tune("noloop"), "-o", include, "--ttt", "-", "--length", "loop"});
    ASSERT_EQ(run.status, 0) << run.err;
    // With "-" standard output carries the module, so all of it goes to the reader; a failure
    // prints just the first 200 characters.
    EXPECT_TRUE(testing::readTrackerModule(run.out)) << run.out.substr(0, 200);
    // The report moves to standard error here, where the other tests find it on standard output.
    // Finding no loop is reported and does not fail the run.
    EXPECT_NE(run.err.find("no loop found"), std::string::npos) << run.err;
    EXPECT_EQ(fileText(include), before);
}

TEST(TrackerModuleCli, ASilentTuneIsToldItHasNoSectionToRepeatNotThatItNeverRepeats) {
    TempDir dir;
    // Both code lists hold a lone return instruction, so the tune never strikes a note.
    const auto silent =
        testing::tuneWith({testing::kRts}, {testing::kRts}).writeTo(dir / "silent.sid");
    const auto run = runCliWith({silent.string(), "-o", (dir / "tsmsong.h").string(), "--ttt",
                                 (dir / "song.ttt").string(), "--length", "loop"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("no loop found: no voice is heard, so there is no section to repeat"),
              std::string::npos)
        << run.out;
    // Guards against the wrong explanation appearing as well as the right one; the check above
    // would pass with both in the report.
    EXPECT_EQ(run.out.find("never repeat"), std::string::npos) << run.out;
    // A tune that sounds and does not loop is told as ever.
    const auto sounding = runCliWith({tune("noloop"), "-o", (dir / "n.h").string(), "--ttt",
                                      (dir / "n.ttt").string(), "--length", "loop"});
    EXPECT_NE(sounding.out.find("(what the two channels play never repeats a whole section)"),
              std::string::npos)
        << sounding.out;
}

TEST(TrackerModuleCli, AtTheTunesTempoAPassLastsTheSecondsAskedOnAPalConsole) {
    TempDir dir;
    const auto run = runCliWith({tune("phrase"), "--arrange", "audible", "--tempo", "tune", "--ttt",
                                 (dir / "song.ttt").string(), "--length", "120"});
    ASSERT_EQ(run.status, 0) << run.err;
    // 120 s at 50 frames a second is 6,000 frames, and at 50.125 a second those frames last 119.7
    // s, hence the small gap between the two times.
    EXPECT_NE(run.out.find("a pass of 120.0 s on a PAL console plays 119.7 s of the tune"),
              std::string::npos)
        << run.out;
    Result<TrackerModule> module = testing::readTrackerModule(fileText(dir / "song.ttt"));
    ASSERT_TRUE(module) << module.message();
    EXPECT_EQ(module.value().tvMode, TrackerTvMode::Pal);
}

TEST(TrackerModuleCli, AModuleOverTheCartridgeIsSaidNotToFit) {
    TempDir dir;
    // A pitch that rises every frame for ten minutes: every pattern new.
    const auto run =
        runCliWith({tune("noloop"), "--ttt", (dir / "song.ttt").string(), "--length", "600"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The text is matched only as far as the opening bracket, so the sizes that follow can change
    // without breaking the test.
    EXPECT_NE(
        run.out.find("does not fit a 4 KiB cartridge with TIATracker's player and framework ("),
        std::string::npos)
        << run.out;
    // Not fitting the cartridge is a remark, not a refusal: the status is 0 and the module is
    // still written. Exceeding what the replayer can index, tested below, gives status 1 and no
    // file.
    EXPECT_TRUE(std::filesystem::exists(dir / "song.ttt"));
}

TEST(TrackerModuleCli, TheTooLargeRefusalNamesOnlyRemediesNotAlreadyGiven) {
    // (At 1:8 and 1:16 ten minutes always fit: steps of 8 frames and more
    // make rows as long.)
    const struct {
        // Added to the same ten-minute conversion of the busy tune. Giving --arrange audible
        // removes it from the advice, while --resolution 1:2 does not remove the resolution, since
        // coarser ones remain.
        std::vector<std::string> options;
        const char* remedy;
    } cases[] = {
        {{},
         "; a shorter --length, a coarser --resolution or --arrange audible (longer rows) fits "
         "it\n"},
        {{"--arrange", "audible"}, "; a shorter --length or a coarser --resolution fits it\n"},
        {{"--resolution", "1:2", "--arrange", "audible"},
         "; a shorter --length or a coarser --resolution fits it\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::vector<std::string> args = {tune("busy"), "--ttt", (dir / "song.ttt").string(),
                                         "--length", "600"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(args.back());
        const auto run = runCliWith(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("rows per channel need more than the 256 bytes of sequence and 128 "
                               "patterns the tracker's replayer can index"),
                  std::string::npos)
            << run.err;
        const std::string tail(c.remedy);
        // The remedy must end the message, so nothing may follow it. The length is compared first
        // because the subtraction is unsigned and would wrap on a shorter message, making compare
        // throw.
        EXPECT_TRUE(run.err.size() >= tail.size() &&
                    run.err.compare(run.err.size() - tail.size(), tail.size(), tail) == 0)
            << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "song.ttt"));
    }
}

TEST(TrackerModuleCli, TheBatchSummaryGivesEachModulesBytesLoopAndTransposition) {
    // The paths below are relative, so the test has to run inside the temporary directory.
    TempDir dir(TempDir::Enter);
    std::filesystem::copy_file(tune("sweep"), "sweep.sid");
    std::filesystem::copy_file(tune("noloop"), "noloop.sid");
    const auto run =
        runCliWith({"sweep.sid", "noloop.sid", "--out-dir", "out", "--ttt", "--arrange", "audible",
                    "--length", "loop", "--summary", "sum.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("song  module   left    loop   shift  tune\n"), std::string::npos)
        << run.out;
    const std::string csv = fileText("sum.csv");
    EXPECT_NE(csv.find("mean_cents_error,module_bytes,bytes_left,loop,semitones,message\n"),
              std::string::npos)
        << csv;
    // Each row: the module with player and framework, what is left of 4 KiB,
    // where it loops (or that it does not), the shift.
    for (const char* name : {"sweep", "noloop"}) {
        Result<TrackerModule> module =
            testing::readTrackerModule(fileText(std::string("out/") + name + "/song.ttt"));
        ASSERT_TRUE(module) << module.message();
        // The total counts the module with its player; the 73 bytes added are the framework's
        // share. A total of 306 would give 379 used and 3,713 left.
        const int bytes = trackerRomBytes(module.value()).total() + 73;
        // The commas at both ends pin four neighbouring columns in order and keep a number from
        // matching as part of a longer one. Unlike the printed report, the CSV has no thousands
        // separators.
        const std::string row = "," + std::to_string(bytes) + "," + std::to_string(4092 - bytes) +
                                "," + (std::string(name) == "sweep" ? "1.9 s" : "none") + ",+0,";
        EXPECT_NE(csv.find(row), std::string::npos) << name << ": " << row << "\n" << csv;
    }
}

TEST(TrackerModuleCli, UsageErrorsNameTheOption) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{tune("loop"), "--length", "60"},
         "corvane-cli: --length sets the TIATracker module's length: it needs --ttt or --ttt-wav "
         "(see corvane-cli --help)\n"},
        {{tune("loop"), "--ttt", "x.ttt", "--length", "601"},
         "corvane-cli: --length takes seconds from 1 to 600 or loop, not \"601\" (see "
         "corvane-cli --help)\n"},
        {{tune("loop"), "--ttt", "x.ttt", "--length", "forever"},
         "corvane-cli: --length takes seconds from 1 to 600 or loop, not \"forever\" (see "
         "corvane-cli --help)\n"},
        {{tune("loop"), "--budget", "none"},
         "corvane-cli: --budget sets the TIATracker module's byte budget: it needs --ttt or "
         "--ttt-wav (see corvane-cli --help)\n"},
        {{tune("loop"), "--ttt", "x.ttt", "--budget", "100"},
         "corvane-cli: --budget takes bytes from 256 to 4,096 or none, not \"100\" (see "
         "corvane-cli --help)\n"},
    };
    for (const auto& c : cases) {
        const auto run = runCliWith(c.args);
        // Status 2 marks a command line that is refused, as against 1 for a conversion that fails.
        // The message is compared whole, so standard error may hold nothing else.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.error);
    }
}

TEST(TrackerModuleCli, AModuleTooLongForTheReplayerIsRefusedWithWhatWouldFit) {
    TempDir dir;
    const auto run =
        runCliWith({tune("busy"), "--ttt", (dir / "song.ttt").string(), "--length", "600"});
    EXPECT_EQ(run.status, 1);
    // Matches across the join between reason and advice, so the first remedy must follow the
    // reason directly.
    EXPECT_NE(run.err.find("the tracker's replayer can index; a shorter --length"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "song.ttt"));
}

}  // namespace
}  // namespace corvane
