// A whole folder of tunes in one run: each tune converts on a machine of its
// own into a folder of its own, exactly as it would alone, and a tune that
// fails is reported without stopping the others.
#include <gtest/gtest.h>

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
using testing::PsidBuilder;
using testing::readFile;
using testing::runCliWith;
using testing::TempDir;

// Voice 1 climbs by `step` every play call, so every tune's song differs.
PsidBuilder climbing(std::uint8_t step) {
    return testing::tuneWith({testing::kRts},
                             {0x18, 0xA5, 0xF0, 0x69, step, 0x85, 0xF0, 0x8D, 0x01, 0xD4, 0x60});
}

TEST(Batch, EveryTuneOfAFolderConvertsAsItWouldAloneAndAFailureStopsNoOther) {
    TempDir dir(TempDir::Enter);
    fs::create_directories("tunes/more");
    for (std::uint8_t n = 1; n <= 6; ++n) {
        climbing(n).writeTo(fs::path(n % 2 ? "tunes" : "tunes/more") /
                            ("climb" + std::to_string(n) + ".sid"));
    }
    // The play routine never returns: failed, the others carry on.
    testing::tuneWith({testing::kRts}, {0x4C, 0x40, 0x10}).writeTo("tunes/stuck.sid");
    PsidBuilder::writeBytes("tunes/notes.txt", {'n', 'o'});  // not a .sid: not looked at

    const testing::CliRun batch = runCliWith({"tunes", "--out-dir", "out", "--csv", "--rom", "-j",
                                              "4", "--resolution", "1:2", "--summary", "fit.csv"});
    EXPECT_EQ(batch.status, 1);
    EXPECT_NE(batch.err.find("tunes/stuck.sid\": the play routine at $1040 did not return"),
              std::string::npos)
        << batch.err;
    EXPECT_NE(batch.out.find("6 of 7 tunes converted into out"), std::string::npos) << batch.out;
    EXPECT_FALSE(fs::exists("out/stuck"));
    EXPECT_FALSE(fs::exists("out/notes"));

    for (int n = 1; n <= 6; ++n) {
        const std::string name = "climb" + std::to_string(n);
        SCOPED_TRACE(name);
        const fs::path tune = fs::path(n % 2 ? "tunes" : "tunes/more") / (name + ".sid");
        const testing::CliRun alone =
            runCliWith({tune.string(), "--resolution", "1:2", "-o", "alone.h", "--csv", "alone.csv",
                        "--rom", "alone.bin"});
        ASSERT_EQ(alone.status, 0) << alone.err;
        EXPECT_EQ(readFile(fs::path("out") / name / "tsmsong.h"), readFile("alone.h"));
        EXPECT_EQ(readFile(fs::path("out") / name / "steps.csv"), readFile("alone.csv"));
        EXPECT_EQ(readFile(fs::path("out") / name / "song.bin"), readFile("alone.bin"));
        EXPECT_FALSE(fs::exists(fs::path("out") / name / "preview.wav"));
    }

    const std::vector<std::string> rows = testing::linesOf(readFile("fit.csv"));
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0],
              "tune,song,title,folder,result,warnings,audible_steps,kept_percent,mean_cents_error,"
              "message");
    EXPECT_EQ(rows[1].rfind("tunes/climb1.sid,1,,out/climb1,converted,0,", 0), 0u) << rows[1];
    EXPECT_EQ(rows[7].rfind("tunes/stuck.sid,1,,out/stuck,failed,0,,,,", 0), 0u) << rows[7];
}

TEST(Batch, TwoTunesOfOneNameGetTwoFolders) {
    TempDir dir(TempDir::Enter);
    fs::create_directories("a");
    fs::create_directories("b");
    climbing(1).writeTo("a/song.sid");
    climbing(2).writeTo("b/song.sid");
    const testing::CliRun run = runCliWith({"a/song.sid", "b/song.sid", "--out-dir", "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(readFile("out/song/tsmsong.h"), readFile("out/song-2/tsmsong.h"));
}

struct Usage {
    const char* name;
    std::vector<std::string> args;
};

class BatchUsage : public ::testing::TestWithParam<Usage> {};

TEST_P(BatchUsage, IsRefusedBeforeAnythingIsWritten) {
    TempDir dir(TempDir::Enter);
    climbing(1).writeTo("a.sid");
    climbing(2).writeTo("b.sid");
    const testing::CliRun run = runCliWith(GetParam().args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err.rfind("corvane-cli: ", 0), 0u) << run.err;
    EXPECT_FALSE(fs::exists("out"));
    EXPECT_FALSE(fs::exists("tsmsong.h"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchUsage,
    ::testing::Values(Usage{"SeveralTunesWithoutOutDir", {"a.sid", "b.sid"}},
                      Usage{"JobsWithoutOutDir", {"a.sid", "-j", "2"}},
                      Usage{"NoJobs", {"a.sid", "b.sid", "--out-dir", "out", "-j", "0"}},
                      Usage{"OutputWithOutDir", {"a.sid", "--out-dir", "out", "-o", "x.h"}},
                      Usage{"CsvPathWithOutDir", {"--out-dir", "out", "--csv", "x.csv", "a.sid"}},
                      Usage{"CsvWithoutPath", {"a.sid", "--csv"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
