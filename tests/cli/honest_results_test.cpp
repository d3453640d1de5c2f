// corvane-cli says what it did: it refuses what is not a tune, warns about a
// run that plays nothing or a song the tune does not have, keeps each output
// apart, and never touches an include file the command did not name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "support/cli_process.h"
#include "support/cli_run.h"
#include "support/psid_builder.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::PsidBuilder;
using testing::readFile;
using testing::runCliWith;
using testing::TempDir;

// 19 songs; play holds voice 1 at $1000 (LEAD_H3).
PsidBuilder songbook() {
    PsidBuilder tune;
    tune.title = "Songbook";
    tune.author = "Corvane tests";
    tune.songs = 19;
    tune.play = 0x1001;
    tune.code = {0x60, 0xA9, 0x10, 0x8D, 0x01, 0xD4, 0x60};
    return tune;
}

// A play routine that writes nothing.
PsidBuilder silentTune() {
    PsidBuilder tune;
    tune.play = 0x1001;
    tune.code = {0x60, 0x60};
    return tune;
}

struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* out;  // a part of standard output ("" for any)
    const char* err;  // a part of standard error ("" for none at all)
    std::vector<const char*> created;
    std::vector<const char*> absent;
};

class CliHonesty : public ::testing::TestWithParam<Case> {};

TEST_P(CliHonesty, SaysWhatHappenedAndWritesOnlyWhatWasAskedFor) {
    const Case& c = GetParam();
    TempDir dir(TempDir::Enter);
    songbook().writeTo(dir / "tune.sid");
    silentTune().writeTo(dir / "silent.sid");
    const std::string passwd = "root:x:0:0:root:/root:/bin/bash\n";
    PsidBuilder::writeBytes(dir / "passwd", {passwd.begin(), passwd.end()});
    PsidBuilder::writeBytes(dir / "empty.sid", {});
    PsidBuilder::writeBytes(dir / "tsmsong.h", {'o', 'l', 'd', '\n'});

    const testing::CliRun run = runCliWith(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    if (*c.err == '\0') {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
    if (c.status != 0) {
        // One line, in the form of every other message.
        EXPECT_EQ(run.err.rfind("corvane-cli: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // No case names tsmsong.h: it keeps its bytes, whatever happened.
    EXPECT_EQ(readFile(dir / "tsmsong.h"), "old\n");
    for (const char* name : c.created) EXPECT_TRUE(fs::exists(dir / name)) << name;
    for (const char* name : c.absent) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << "left behind: " << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliHonesty,
    ::testing::Values(
        Case{"NotATune",
             {"passwd", "-o", "pw.h"},
             1,
             "",
             "tune file \"passwd\" is not a PSID or RSID tune: it does not begin with \"PSID\" or "
             "\"RSID\"",
             {},
             {"pw.h"}},
        Case{"EmptyFile", {"empty.sid", "-o", "x.h"}, 1, "", "\"empty.sid\" is empty", {}, {"x.h"}},
        Case{"SameFileTwice",
             {"tune.sid", "-o", "same", "--csv", "./same"},
             2,
             "",
             "two outputs name the same file",
             {},
             {"same"}},
        Case{"TwoOutputsOnStandardOutput",
             {"tune.sid", "--csv", "-", "--rom", "-"},
             2,
             "",
             "only one output can go to standard output",
             {},
             {"-"}},
        Case{"UnknownResolution", {"tune.sid", "--resolution", "1:3"}, 2, "", "1:3", {}, {}},
        Case{"PreviewLeavesTheIncludeFileAlone",
             {"tune.sid", "--wav", "preview.wav"},
             0,
             "wrote preview.wav from \"Songbook\" by Corvane tests, song 1 of 19 (resolution 1:1, "
             "1,791 play calls)",
             "",
             {"preview.wav"},
             {}},
        Case{"CartridgeToStandardOutput",
             {"tune.sid", "--rom", "-"},
             0,
             "",
             "wrote the cartridge to standard output from \"Songbook\"",
             {},
             {"-"}},
        Case{"InfoWritesNothing", {"tune.sid", "--info"}, 0, "title:      Songbook", "", {}, {}},
        Case{"SubtuneTheTuneDoesNotHave",
             {"tune.sid", "--subtune", "20", "-o", "x.h"},
             0,
             "song 20 of 19",
             "warning: the tune has 19 songs; subtune 20 is not one of them",
             {"x.h"},
             {}},
        Case{"AllSilent",
             {"silent.sid", "-o", "x.h"},
             0,
             "wrote x.h from \"silent.sid\", song 1 of 1",
             "warning: every step of both channels is SILENT",
             {"x.h"},
             {}},
        Case{"Version", {"--version"}, 0, "corvane-cli 0.1.0", "", {}, {}},
        Case{"HelpListsEachChoiceOnce",
             {"--help"},
             0,
             "--resolution 1:1|1:2|1:4|1:8|1:16\n",
             "",
             {},
             {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The header's texts are Latin-1: $9B reads as U+009B, a C1 control some
// terminals obey. --info shows it written out, as the success line does.
TEST(CliHonesty, InfoWritesOutControlsInTheHeadersTexts) {
    TempDir dir(TempDir::Enter);
    PsidBuilder tune = songbook();
    tune.title =
        "\x9B"
        "2JSongbook";
    tune.writeTo(dir / "tune.sid");
    const testing::CliRun run = runCliWith({"tune.sid", "--info"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("title:      \\xC2\\x9B2JSongbook\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\xC2\x9B"), std::string::npos);
}

// The speed flags: one bit a song for the first 31, bit 31 for every song
// from 32 on. The line speaks of "the others" only where there are some.
TEST(CliHonesty, InfoSaysWhichSongsTheCiaTimes) {
    struct Case {
        std::uint16_t songs;
        std::uint32_t speed;
        const char* line;
    };
    const Case cases[] = {
        {1, 0, "every song timed by the video frame"},
        {1, 1, "CIA timer\n"},
        {3, 0b111, "CIA timer for every song\n"},
        {3, 0b101, "CIA timer for song 1, 3; the others by the video frame"},
        {40, 1u << 31, "CIA timer for song 32 to 40; the others by the video frame"},
        {40, 0xFFFFFFFFu, "CIA timer for every song\n"},
    };
    for (const Case& c : cases) {
        TempDir dir(TempDir::Enter);
        PsidBuilder tune = songbook();
        tune.songs = c.songs;
        tune.speed = c.speed;
        tune.writeTo(dir / "tune.sid");
        const testing::CliRun run = runCliWith({"tune.sid", "--info"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(std::string("speed:      ") + c.line), std::string::npos)
            << c.songs << " songs, flags " << c.speed << ":\n"
            << run.out;
    }
}

// A PSID file holds at most 64 KiB of C64 data: anything past 1 MiB is
// refused without being read (a sparse 1 GiB file, /dev/zero), while a
// pipe that delivers a tune works as a file does.
TEST(CliInput, IsReadUpToOneMebibyteAndFromAPipe) {
    TempDir dir(TempDir::Enter);
    const fs::path huge = songbook().writeTo(dir / "huge.sid");
    fs::resize_file(huge, std::uintmax_t{1} << 30);
    for (const std::string& tune : {huge.string(), std::string("/dev/zero")}) {
        SCOPED_TRACE(tune);
        const testing::CliRun run = runCliWith({tune, "-o", "x.h"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("is larger than 1 MiB"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "x.h"));
    }

    const fs::path fifo = dir / "tune.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::uint8_t> bytes = songbook().bytes();
    std::thread writer([&] { PsidBuilder::writeBytes(fifo, bytes); });
    const testing::CliRun run = runCliWith({fifo.string(), "-o", "x.h"});
    writer.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir / "x.h"));
}

TEST(CliHonesty, HelpShowsNoSecondListOfChoices) {
    const testing::CliRun run = runCliWith({"--help"});
    EXPECT_EQ(run.out.find("{1:1"), std::string::npos) << run.out;
}

// A stream whose every write fails, as a full disk or a closed pipe does.
class FailingBuffer : public std::streambuf {
  protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(CliHonesty, AFailedWriteToStandardOutputIsAnError) {
    TempDir dir(TempDir::Enter);
    songbook().writeTo(dir / "tune.sid");
    for (const char* option : {"-o", "--csv", "--wav", "--rom"}) {
        SCOPED_TRACE(option);
        FailingBuffer failing;
        std::ostream out(&failing);
        std::ostringstream err;
        const char* argv[] = {"corvane-cli", "tune.sid", option, "-"};
        EXPECT_EQ(runCli(4, argv, out, err), 1);
        const std::string said = err.str();
        EXPECT_EQ(said.rfind("corvane-cli: cannot write to standard output", 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
        EXPECT_FALSE(fs::exists(dir / "tsmsong.h"));
    }
}

// The WAV is made while it is written, to standard output too: the same
// bytes as in a file, and a failure still counts all of them (a 1:1
// preview is 5,270,856 bytes).
TEST(CliHonesty, AWavToStandardOutputIsTheFilesBytesAndAFailureCountsThemAll) {
    TempDir dir(TempDir::Enter);
    songbook().writeTo(dir / "tune.sid");
    std::ostringstream quiet;
    const char* toFile[] = {"corvane-cli", "tune.sid", "--wav", "t.wav"};
    ASSERT_EQ(runCli(4, toFile, quiet, quiet), 0) << quiet.str();
    std::ostringstream out, err;
    const char* toStdout[] = {"corvane-cli", "tune.sid", "--wav", "-"};
    ASSERT_EQ(runCli(4, toStdout, out, err), 0) << err.str();
    EXPECT_TRUE(out.str() == testing::readFile(dir / "t.wav"));

    FailingBuffer failing;
    std::ostream closed(&failing);
    std::ostringstream said;
    EXPECT_EQ(runCli(4, toStdout, closed, said), 1);
    EXPECT_EQ(said.str(), "corvane-cli: cannot write to standard output (5,270,856 bytes)\n");
}

// Standard output is written before any other output is renamed into
// place: when it fails, the files named beside it are not there either.
TEST(CliHonesty, AFailedStandardOutputLeavesNoOtherOutputBehind) {
    TempDir dir(TempDir::Enter);
    songbook().writeTo(dir / "tune.sid");
    FailingBuffer failing;
    std::ostream out(&failing);
    std::ostringstream err;
    const char* argv[] = {"corvane-cli", "tune.sid", "-o", "-", "--csv", "s.csv", "--rom", "s.bin"};
    EXPECT_EQ(runCli(8, argv, out, err), 1);
    EXPECT_EQ(err.str().rfind("corvane-cli: cannot write to standard output (", 0), 0u)
        << err.str();

    // The real corvane-cli with its standard output closed by the shell
    // (">&-"), and with a reader that goes away (as "| head -c 0" does).
    testing::ProcessSetup closed;
    closed.closeStdout = true;
    const testing::CliRun run =
        testing::runCliProcess({"tune.sid", "-o", "-", "--csv", "s.csv"}, closed);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("corvane-cli: cannot write to standard output", 0), 0u) << run.err;
    int outFd = -1;
    int errFd = -1;
    const pid_t child =
        testing::startCli({"tune.sid", "-o", "-", "--wav", "s.wav"}, {}, outFd, errFd);
    ASSERT_GE(child, 0);
    ::close(outFd);
    const std::string said = testing::drain(errFd);
    EXPECT_EQ(testing::shellStatus(child), 1);
    EXPECT_EQ(said.rfind("corvane-cli: cannot write to standard output", 0), 0u) << said;

    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename(), "tune.sid") << "left behind: " << entry.path();
    }
}

}  // namespace
}  // namespace corvane
