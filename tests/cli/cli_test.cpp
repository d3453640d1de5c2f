/*
 * Tests the converter from its command line: what it prints, the exit status it returns and the
 * files it leaves. Hand-assembled 6502 tunes of a few bytes are written to a temporary folder, a
 * run converts one of them, and its standard output, standard error and files are compared with
 * expected text. Conversions that succeed exit 0, command lines that cannot be accepted exit 2,
 * and runs that fail later, or that --strict turns down, exit 1. Tests that use the default
 * tsmsong.h or relative paths enter the temporary folder first, so that the files land there.
 */
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/psid_builder.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::PsidBuilder;
using testing::readFile;
using testing::TempDir;

using testing::CliRun;
using testing::runCliWith;

TEST(CliUsage, HelpShowsEveryOptionWithAnExample) {
    const CliRun run = runCliWith({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* text : {"--subtune", "--resolution", "-o", "--csv", "--strict", "e.g."}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
    }
}

// init: RTS. play: voice 1 freq high byte = $10 (a LEAD_H3), RTS.
PsidBuilder steadyTune() {
    // Init is the lone RTS at the start and play begins one byte later, at $1001. Play writes
    // $D401 alone, so the low byte stays zero and voice 1 reads $1000, the 4096 of the CSV test.
    // Voice 2 is left untouched, which gives that test its SILENT rows.
    PsidBuilder tune;
    tune.title = "Steady";
    tune.author = "Corvane tests";
    tune.play = 0x1001;
    tune.code = {0x60, 0xA9, 0x10, 0x8D, 0x01, 0xD4, 0x60};
    return tune;
}

// The same, but its play routine runs one undocumented opcode ($02) each call.
PsidBuilder quirkyTune() {
    // The $02 sits at $1001, where play begins, and moves the rest along by one byte. The run has
    // to step over it as a single byte and go on, since the warning test expects the same include
    // file as from steadyTune().
    PsidBuilder tune;
    tune.title = "Steady";
    tune.author = "Corvane tests";
    tune.play = 0x1001;
    tune.code = {0x60, 0x02, 0xA9, 0x10, 0x8D, 0x01, 0xD4, 0x60};
    return tune;
}

// A play routine that never returns: JMP to itself.
PsidBuilder stuckTune() {
    // Init still returns at once, so the failure falls on the first play call. The JMP operand has
    // its low byte first: $01, $10 is $1001, the address of the JMP.
    PsidBuilder tune;
    tune.play = 0x1001;
    tune.code = {0x60, 0x4C, 0x01, 0x10};
    return tune;
}

// Counts newline characters, so text after the last newline adds nothing and empty text gives 0.
int countLines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(CliConvert, DefaultsWriteTsmsongInTheCurrentDirectory) {
    TempDir dir(TempDir::Enter);
    const auto tune = steadyTune().writeTo(dir / "tune.sid");
    const CliRun run = runCliWith({tune.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "wrote tsmsong.h from \"Steady\" by Corvane tests, song 1 of 1 (resolution 1:1, "
              "1,791 play calls); fit: no voice heard\n");
    EXPECT_EQ(run.err, "");
    const std::string include = readFile(dir / "tsmsong.h");
    // With position 0, rfind can match only at the very start, so this is a starts-with check; a
    // miss gives npos, not 0.
    EXPECT_EQ(include.rfind(
                  "SIDRES_AND_VAL = 0\n\n        ORG $F100\nchanneldata1\n    .byte #LEAD_H3\n", 0),
              0u);
    // 3,589 is 2 x 1,791 + 7: a line per play call for each of two channels and seven others, four
    // of which stand before the first .byte above.
    EXPECT_EQ(countLines(include), 3589);
}

TEST(CliConvert, ResolutionAndSubtuneReachTheRun) {
    TempDir dir;
    // init stores A (subtune - 1) as voice 1's frequency high byte... in RAM
    // at $10FF, and play copies it into the SID each call.
    PsidBuilder tune;
    // Init is STA $10FF and RTS, four bytes, so play starts at $1004. The code ends at $100A, well
    // below $10FF, so the stored value overwrites none of it.
    tune.play = 0x1004;
    tune.code = {0x8D, 0xFF, 0x10, 0x60, 0xAD, 0xFF, 0x10, 0x8D, 0x01, 0xD4, 0x60};
    const auto path = tune.writeTo(dir / "tune.sid");
    // With song 1, A would be 0 and voice 1 would get no pitch, so the LEAD_H3 below shows that
    // --subtune arrived.
    const CliRun run = runCliWith(
        {path.string(), "--subtune", "17", "--resolution", "1:16", "-o", (dir / "out.h").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    // Sixteen play calls are made where 1:1 makes one: 16 x 1,791 = 28,656. SIDRES_AND_VAL below
    // is one less than the ratio, 15 here and 0 at 1:1.
    EXPECT_NE(run.out.find("(resolution 1:16, 28,656 play calls)"), std::string::npos);
    // A = 16 gives voice 1 the register value $1000: LEAD_H3.
    const std::string include = readFile(dir / "out.h");
    EXPECT_EQ(
        include.rfind(
            "SIDRES_AND_VAL = 15\n\n        ORG $F100\nchanneldata1\n    .byte #LEAD_H3\n", 0),
        0u);
}

TEST(CliConvert, IncludeToStandardOutputPutsTheReportOnStandardError) {
    TempDir dir(TempDir::Enter);
    const auto tune = steadyTune().writeTo(dir / "tune.sid");
    const CliRun run = runCliWith({tune.string(), "-o", "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    // This is the line count of the include file by itself, so a report line mixed into standard
    // output would make it 3,590.
    EXPECT_EQ(countLines(run.out), 3589);
    EXPECT_EQ(run.err,
              "wrote the include file to standard output from \"Steady\" by Corvane tests, song 1 "
              "of 1 (resolution 1:1, 1,791 play calls); fit: no voice heard\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "tsmsong.h"));
}

TEST(CliConvert, CsvHasOneRowPerTableLine) {
    TempDir dir;
    const auto tune = steadyTune().writeTo(dir / "tune.sid");
    const CliRun run = runCliWith(
        {tune.string(), "-o", (dir / "t.h").string(), "--csv", (dir / "steps.csv").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string csv = readFile(dir / "steps.csv");
    EXPECT_EQ(countLines(csv), 1 + 2 * 1791);
    // Rows begin with step, channel and voice. Step 2 of channel 1 comes right after its step 1,
    // so rows are not paired by step, and channel 1 has moved from voice 1 to voice 2. The tone's
    // 249.5 Hz lies 1.6 cents under the SID's 249.73; a silent row leaves that column empty.
    EXPECT_EQ(
        csv.rfind("step,channel,voice,sid_register,sid_hz,tone_index,tone_name,tone_hz,cents_off\n"
                  "1,1,1,4096,249.73,212,LEAD_H3,249.5,-1.6\n"
                  "2,1,2,0,0.00,0,SILENT,0.0,\n",
                  0),
        0u);
    // Channel 2 at step 1 lies further down the file, so it is searched for. The leading newline
    // ties the match to the start of a row, which keeps steps such as 11 or 21 from matching.
    EXPECT_NE(csv.find("\n1,2,2,0,0.00,0,SILENT,0.0,\n"), std::string::npos);
}

TEST(CliConvert, WarningsFollowTheSuccessLineAndStrictRefuses) {
    TempDir dir(TempDir::Enter);
    const auto tune = quirkyTune().writeTo(dir / "tune.sid");
    const CliRun lenient = runCliWith({tune.string()});
    ASSERT_EQ(lenient.status, 0);
    EXPECT_EQ(lenient.out,
              "wrote tsmsong.h from \"Steady\" by Corvane tests, song 1 of 1 (resolution 1:1, "
              "1,791 play calls); fit: no voice heard\n");
    EXPECT_EQ(
        lenient.err.rfind(
            "warning: the tune executed 1,791 undocumented 6502 opcodes ($02 first at $1001", 0),
        0u)
        << lenient.err;
    // The warning changes nothing in the file: it equals the plain tune's.
    const auto plain = steadyTune().writeTo(dir / "plain.sid");
    ASSERT_EQ(runCliWith({plain.string(), "-o", "plain.h"}).status, 0);
    EXPECT_EQ(readFile(dir / "tsmsong.h"), readFile(dir / "plain.h"));

    // The lenient run wrote this file. Left in place, it would make the last check fail whatever
    // --strict did.
    std::filesystem::remove(dir / "tsmsong.h");
    const CliRun strict = runCliWith({tune.string(), "--strict"});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(countLines(strict.err), 1);
    EXPECT_NE(strict.err.find("--strict"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "tsmsong.h"));
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};

class CliUsageError : public ::testing::TestWithParam<UsageCase> {};

// A good tune.sid is in the folder, so the arguments alone decide the refusal.
TEST_P(CliUsageError, ExitsTwoAndWritesNothing) {
    TempDir dir(TempDir::Enter);
    steadyTune().writeTo(dir / "tune.sid");
    const CliRun run = runCliWith(GetParam().args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("corvane-cli: ", 0), 0u) << run.err;
    EXPECT_EQ(countLines(run.err), 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "tsmsong.h"));
}

// "2x" catches a number parser that stops at the first letter and takes 2. The test above accepts
// -o -, so the last row is refused for sending a second output to the same stream.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliUsageError,
    ::testing::Values(UsageCase{"NoTune", {}},
                      UsageCase{"SubtuneNotANumber", {"tune.sid", "--subtune", "two"}},
                      UsageCase{"SubtuneTrailingText", {"tune.sid", "--subtune", "2x"}},
                      UsageCase{"UnknownResolution", {"tune.sid", "--resolution", "1:3"}},
                      UsageCase{"UnknownOption", {"tune.sid", "--loud"}},
                      UsageCase{"BothToStandardOutput", {"tune.sid", "-o", "-", "--csv", "-"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each failure: exit 1, one line on standard error naming what and where,
// and an existing tsmsong.h left exactly as it was.
struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    const char* mentions;
};

class CliFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CliFailure, ExitsOneAndLeavesTheOldFileAlone) {
    TempDir dir(TempDir::Enter);
    steadyTune().writeTo(dir / "tune.sid");
    stuckTune().writeTo(dir / "stuck.sid");
    // The magic and version of a PSID header and then nothing: the right kind of file, cut off
    // early.
    PsidBuilder::writeBytes(dir / "short.sid", {'P', 'S', 'I', 'D', 0, 2});
    std::filesystem::create_directory(dir / "folder");
    { std::ofstream(dir / "tsmsong.h") << "previous song\n"; }
    { std::ofstream(dir / "steps.csv") << "previous steps\n"; }

    const CliRun run = runCliWith(GetParam().args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(countLines(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(GetParam().mentions), std::string::npos) << run.err;
    // Both old files are checked whichever output failed. In CsvFolderMissing the include's own
    // path is fine, yet tsmsong.h must stay as it was because the CSV cannot be written.
    EXPECT_EQ(readFile(dir / "tsmsong.h"), "previous song\n");
    EXPECT_EQ(readFile(dir / "steps.csv"), "previous steps\n");
    // The setup makes no name that starts with a dot, so one found here was left by the failed
    // run.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << "left behind: " << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliFailure,
    ::testing::Values(
        FailureCase{"MissingTune", {"absent.sid"}, "absent.sid"},
        FailureCase{"ShortTune", {"short.sid"}, "too short"},
        FailureCase{"PlayNeverReturns",
                    {"stuck.sid", "--csv", "steps.csv"},
                    "play routine at $1001 did not return within 20,000,000 instructions on play "
                    "call 1 of 1,791; corvane-cli --machine c64 runs it on a full C64"},
        FailureCase{"OutputIsAFolder", {"tune.sid", "-o", "folder"}, "folder"},
        FailureCase{"OutputFolderMissing", {"tune.sid", "-o", "nowhere/tsmsong.h"}, "nowhere"},
        FailureCase{"CsvFolderMissing", {"tune.sid", "--csv", "nowhere/steps.csv"}, "nowhere"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
