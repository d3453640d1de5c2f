// corvane-cli --machine c64: the full C64 behind the command line, with the
// same promises as the minimal machine: one line for a failure, exit 1, and
// nothing on disk touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/psid_builder.h"
#include "support/temp_dir.h"
#include "test_tunes.h"

namespace corvane {
namespace {

using testing::CliRun;
using testing::PsidBuilder;
using testing::psidTune;
using testing::readFile;
using testing::rsidTune;
using testing::runCliWith;
using testing::TempDir;

// Counts newline characters, so empty text has 0 lines and a last line without its newline is not
// counted. A check for exactly 1 therefore also requires the message to end its line.
int countLines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// TempDir::Enter is what lets the command line use bare names: the tune is found, and the default
// output tsmsong.h lands, in the temporary folder.
TEST(CliFullC64, ConvertsATuneOnlyTheFullC64Plays) {
    TempDir dir(TempDir::Enter);
    rsidTune("raster_irq").writeTo(dir / "irq.sid");
    const CliRun run = runCliWith({"irq.sid", "--machine", "c64"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("wrote tsmsong.h"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1,791 frames on the full C64"), std::string::npos) << run.out;
    // Standard error is no terminal here: no progress bar, no warning.
    EXPECT_EQ(run.err, "");
    EXPECT_NE(readFile(dir / "tsmsong.h").find("LEAD"), std::string::npos);
}

// One tune is converted three times. The default must match minimal byte for byte, and the full
// C64's output must differ from it; without that second check the match would prove nothing, since
// --machine could be ignored altogether.
TEST(CliFullC64, TheDefaultMachineIsTheMinimalOne) {
    TempDir dir(TempDir::Enter);
    psidTune("quirks").writeTo(dir / "quirks.sid");
    const CliRun byDefault = runCliWith({"quirks.sid", "-o", "default.h"});
    const CliRun minimal = runCliWith({"quirks.sid", "-o", "minimal.h", "--machine", "minimal"});
    const CliRun full = runCliWith({"quirks.sid", "-o", "full.h", "--machine", "c64"});
    ASSERT_EQ(byDefault.status, 0) << byDefault.err;
    ASSERT_EQ(minimal.status, 0) << minimal.err;
    ASSERT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(readFile(dir / "default.h"), readFile(dir / "minimal.h"));
    EXPECT_NE(readFile(dir / "full.h"), readFile(dir / "minimal.h"));
    // The minimal machine still succeeds with status 0 here, so the pointer to the full C64 comes
    // as a warning beside a finished conversion.
    EXPECT_NE(byDefault.err.find("corvane-cli --machine c64 runs it on a full C64"),
              std::string::npos)
        << byDefault.err;
    EXPECT_EQ(full.err, "");
}

TEST(CliFullC64, ACiaTimedSongIsWarnedAboutOnTheMinimalMachineAndRefusedUnderStrict) {
    TempDir dir(TempDir::Enter);
    PsidBuilder tune = psidTune("cia_tempo");
    tune.songs = 2;
    // Bit 0 belongs to song 1 and bit 1 to song 2, so 0b10 leaves song 1 on the frame rate and
    // puts song 2 on the CIA timer.
    tune.speed = 0b10;  // song 2 only
    tune.writeTo(dir / "cia.sid");
    { std::ofstream(dir / "tsmsong.h") << "previous song\n"; }
    const char* warning = "song 2 is timed by a CIA timer";

    // The strict run has to come first. The later runs succeed without -o and so write tsmsong.h
    // themselves, after which the earlier contents could no longer show that the refused run left
    // the file alone.
    const CliRun strict = runCliWith({"cia.sid", "--subtune", "2", "--strict"});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(countLines(strict.err), 1) << strict.err;
    EXPECT_NE(strict.err.find(warning), std::string::npos) << strict.err;
    EXPECT_EQ(readFile(dir / "tsmsong.h"), "previous song\n");

    const CliRun warned = runCliWith({"cia.sid", "--subtune", "2"});
    ASSERT_EQ(warned.status, 0) << warned.err;
    EXPECT_NE(warned.err.find(warning), std::string::npos) << warned.err;
    // The same file with song 1 chosen must stay free of the timer warning, which shows that the
    // check follows the song being played and not the whole speed field.
    const CliRun song1 = runCliWith({"cia.sid", "--subtune", "1"});
    ASSERT_EQ(song1.status, 0) << song1.err;
    EXPECT_EQ(song1.err.find("CIA timer"), std::string::npos) << song1.err;
    // The full C64 follows the timer and has nothing to say.
    const CliRun full = runCliWith({"cia.sid", "--subtune", "2", "--machine", "c64", "--strict"});
    ASSERT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(full.err, "");
}

// One failing command line. The name becomes part of the test's name, so it must be unique and
// made of letters and digits; mentions is a piece of the one expected error line.
struct BadInput {
    const char* name;
    std::vector<std::string> args;
    const char* mentions;
};

class CliFullC64Failure : public ::testing::TestWithParam<BadInput> {};

// The same set of files is written for each case, and the arguments pick the one that fails. The
// existing tsmsong.h then shows whether a failed run reached its output.
TEST_P(CliFullC64Failure, ExitsOneWithOneLineAndWritesNothing) {
    TempDir dir(TempDir::Enter);
    PsidBuilder::writeBytes(dir / "song.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1});
    // Eight bytes: the magic, version 2 and data offset $007C, with the file ending long before a
    // full header does.
    PsidBuilder::writeBytes(dir / "cut.sid", {'P', 'S', 'I', 'D', 0, 2, 0, 0x7C});
    PsidBuilder romInit = rsidTune("raster_irq");
    romInit.init = 0xE000;  // an RSID's init may not lie in the KERNAL ROM
    romInit.writeTo(dir / "rominit.sid");
    psidTune("plain").writeTo(dir / "plain.sid");
    std::vector<std::uint8_t> headerOnly = psidTune("plain").bytes();
    // A version 2 header is $7C (124) bytes long, so the cut leaves a whole header whose data
    // offset of 124 equals the file's size: it parses, but nothing is left to load.
    headerOnly.resize(0x7C);
    PsidBuilder::writeBytes(dir / "header.sid", headerOnly);
    PsidBuilder::writeBytes(dir / "kernal.rom", std::vector<std::uint8_t>(100));
    { std::ofstream(dir / "tsmsong.h") << "previous song\n"; }

    const CliRun run = runCliWith(GetParam().args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(countLines(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(GetParam().mentions), std::string::npos) << run.err;
    EXPECT_EQ(readFile(dir / "tsmsong.h"), "previous song\n");
    // Matters for the case that passes --csv: its failure must not leave a steps.csv behind
    // either.
    EXPECT_FALSE(std::filesystem::exists(dir / "steps.csv"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliFullC64Failure,
    ::testing::Values(
        BadInput{"NotATune", {"song.mid", "--machine", "c64"}, "\"song.mid\" is not a PSID"},
        BadInput{"Truncated",
                 {"cut.sid", "--machine", "c64", "--csv", "steps.csv"},
                 "\"cut.sid\" is too short"},
        BadInput{"TruncatedAfterItsHeader",
                 {"header.sid", "--machine", "c64"},
                 "\"header.sid\" holds no C64 data: its data offset 124 is at or past the end"},
        BadInput{"RefusedByTheLibrary",
                 {"rominit.sid", "--machine", "c64"},
                 "\"rominit.sid\" was refused by libsidplayfp: bad address data"},
        BadInput{"RomImageOfTheWrongSize",
                 {"plain.sid", "--machine", "c64", "--kernal", "kernal.rom"},
                 "\"kernal.rom\" has 100 bytes; the C64's KERNAL ROM has 8,192"},
        BadInput{"RomImageMissing",
                 {"plain.sid", "--machine", "c64", "--basic", "basic.rom"},
                 "cannot open the BASIC ROM image \"basic.rom\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Mistakes in the command line exit with 2, where bad input files exit with 1. ROM options are
// refused beside the minimal machine, whether it is chosen by default or by name. The ROM files
// named here do not exist, yet the status is 2, not the 1 of a missing image.
TEST(CliFullC64, RomImagesAndUnknownMachinesAreUsageErrors) {
    TempDir dir(TempDir::Enter);
    psidTune("plain").writeTo(dir / "plain.sid");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"plain.sid", "--kernal", "kernal.rom"},
          std::vector<std::string>{"plain.sid", "--machine", "minimal", "--chargen", "c.rom"},
          std::vector<std::string>{"plain.sid", "--machine", "vic20"}}) {
        const CliRun run = runCliWith(args);
        EXPECT_EQ(run.status, 2) << args.back();
        EXPECT_EQ(countLines(run.err), 1) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "tsmsong.h"));
    }
}

// Three tunes with different needs run under -j 3: a raster interrupt, a CIA timer and
// undocumented opcodes. Each must still get its own output folder, named after its file without
// the extension.
TEST(CliFullC64, ACollectionRunsEachTuneOnAFullC64OfItsOwn) {
    TempDir dir(TempDir::Enter);
    std::filesystem::create_directory(dir / "tunes");
    rsidTune("raster_irq").writeTo(dir / "tunes" / "irq.sid");
    PsidBuilder cia = psidTune("cia_timer");
    // Sets bit 0, which puts the tune's first song on the CIA timer.
    cia.speed = 1;
    cia.writeTo(dir / "tunes" / "cia.sid");
    psidTune("quirks").writeTo(dir / "tunes" / "quirks.sid");
    const CliRun run = runCliWith({"tunes", "--out-dir", "out", "--machine", "c64", "-j", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("3 of 3 tunes converted"), std::string::npos) << run.out;
    for (const char* name : {"irq", "cia", "quirks"}) {
        EXPECT_TRUE(std::filesystem::exists(dir / "out" / name / "tsmsong.h")) << name;
    }
    // The quirks tune converts on the full C64 without a warning.
    EXPECT_EQ(run.out.find("warning:"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace corvane
