// corvane-cli --arrange and --transpose: the arrangement and key reach the
// conversion, the success line says what was done and how well the song
// fits, and a mistyped value is a usage error that writes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/frame_table_tune.h"
#include "support/cli_run.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::CliRun;
using testing::readFile;
using testing::runCliWith;
using testing::TempDir;

// A pulse on voice 1 at $1D45 (440 Hz on a PAL C64) struck every 24 frames
// and released for the last 12, so half the steps are heard.
std::string halfHeardTune(const TempDir& dir) {
    testing::FrameTableTune tune;
    // Volume is full, attack, decay and release are zero and sustain is at its maximum. The note
    // is therefore at full level almost as soon as the gate opens and gone shortly after it
    // closes, which gives the tests a sharp edge between heard and silent steps. Register 3 sets
    // the pulse width to half.
    tune.initWrites = {{24, 0x0F}, {5, 0x00}, {6, 0xF0}, {3, 0x08}};
    // Each row supplies values for the two frequency registers and the control register of voice
    // 1, so everything else stays as the init writes left it.
    tune.registers = {0, 1, 4};
    for (int frame = 0; frame < kChannelSteps; ++frame) {
        // 0x41 is pulse with the gate on, 0x40 the same waveform with the gate off. Frames 0 to 11
        // of each 24 hold the note and frames 12 to 23 release it. The frequency stays in the
        // register throughout, so a silent step can't be told from the pitch alone.
        tune.rows.push_back(testing::voice1Row(0x1D45, frame % 24 < 12 ? 0x41 : 0x40));
    }
    return tune.build().writeTo(dir / "half.sid").string();
}

// The mean error the success line reports, in cents.
int reportedCents(const std::string& line) {
    // The searched text is 11 characters long, so the offset lands on the first digit, and atoi
    // stops at the space before the unit: "mean error 73 cents" gives 73. A line without the text
    // gives -1, which is no valid error.
    const std::size_t at = line.find("mean error ");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 11);
}

// Covers unknown words, wrong case, numbers out of range, trailing characters, non-finite numbers,
// an empty value and a missing value. The tune itself is valid, so the status 2 comes from the
// option under test.
TEST(CliArrangement, AMistypedArrangementOrTranspositionIsAUsageErrorAndWritesNothing) {
    struct Case {
        std::vector<std::string> args;
        // Text the error output must contain: the quoted value for a bad transposition, otherwise
        // the option's name.
        const char* says;
    };
    const Case cases[] = {
        {{"--arrange", "loud"}, "--arrange"},
        {{"--arrange", "Audible"}, "--arrange"},
        {{"--arrange"}, "--arrange"},
        {{"--tempo", "pal"}, "--tempo"},
        {{"--tempo", "Tune"}, "--tempo"},
        {{"--tempo"}, "--tempo"},
        {{"--transpose", "25"}, "\"25\""},
        {{"--transpose", "-24.5"}, "\"-24.5\""},
        {{"--transpose", "three"}, "\"three\""},
        {{"--transpose", "3x"}, "\"3x\""},
        {{"--transpose", "nan"}, "\"nan\""},
        {{"--transpose", "inf"}, "\"inf\""},
        {{"--transpose", ""}, "\"\""},
        {{"--transpose", "Auto"}, "\"Auto\""},
        {{"--transpose"}, "--transpose"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh directory, so a file left by one can't affect the next. The run
        // has to work inside it, because steps.csv is a relative path and no song path is given;
        // the two absence checks below look for both files there.
        TempDir dir(TempDir::Enter);
        const std::string tune = halfHeardTune(dir);
        std::vector<std::string> args = {tune, "--csv", "steps.csv"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = runCliWith(args);
        const std::string what = c.args.back();
        EXPECT_EQ(run.status, 2) << what;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << what;
        EXPECT_FALSE(std::filesystem::exists(dir / "steps.csv")) << what;
        EXPECT_FALSE(std::filesystem::exists(dir / "tsmsong.h")) << what;
    }
}

// Each expected text begins inside the parentheses, so it also pins what is left out: a shift of 0
// and the rotate arrangement add nothing after "play calls". A positive shift is printed with its
// sign.
TEST(CliArrangement, TheSuccessLineNamesTheArrangementTheShiftAndTheFit) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // The cents can be checked by hand: 440.03 Hz against 436.7 Hz is 1200 * log2(440.03 / 436.7),
    // about 13 cents. The automatic shift of -0.1 semitones takes off 10 of them and leaves 3. The
    // -24 row is the lowest shift accepted, where -24.5 is refused in the test above.
    const Case cases[] = {
        {{},
         "(resolution 1:1, 1,791 play calls); fit: 66 % of audible steps kept, mean error "
         "73 cents\n"},
        {{"--arrange", "rotate", "--transpose", "0"}, "play calls); fit: 66 %"},
        {{"--arrange", "audible"},
         "play calls, arrangement audible); fit: 100 % of audible steps kept, mean error 13 "
         "cents\n"},
        {{"--transpose", "-2.5"}, "play calls, transposed -2.5 semitones); fit: "},
        {{"--transpose", "+3"}, "play calls, transposed +3 semitones); fit: "},
        {{"--transpose", "-24"}, "play calls, transposed -24 semitones); fit: "},
        {{"--arrange", "audible", "--transpose", "auto"},
         "play calls, arrangement audible, auto-transposed -0.1 semitones); fit: 100 % of "
         "audible steps kept, mean error 3 cents\n"},
        // 440 Hz a tenth down towards LEAD_A4 (436.7 Hz): +5.5 would land on
        // SQUARE_D5_1 exactly, but 13 cents are not worth five semitones.
        {{"--arrange", "audible", "--tempo", "tune"},
         "play calls, arrangement audible, tempo tune); fit: 100 %"},
    };
    for (const Case& c : cases) {
        TempDir dir(TempDir::Enter);
        std::vector<std::string> args = {halfHeardTune(dir)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = runCliWith(args);
        // A failed conversion has no success line to search, so the test stops here and shows the
        // error output.
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    }
}

TEST(CliArrangement, ExplicitDefaultsWriteTheSameBytesAndAudibleLeavesSilentStepsWithoutAVoice) {
    TempDir dir;
    const std::string tune = halfHeardTune(dir);
    // Writes the song header, the CSV and the ROM under one base name, so that runs with different
    // options sit side by side in the same directory.
    auto convert = [&](const std::string& name, std::vector<std::string> more) {
        std::vector<std::string> args = {tune,
                                         "-o",
                                         (dir / (name + ".h")).string(),
                                         "--csv",
                                         (dir / (name + ".csv")).string(),
                                         "--rom",
                                         (dir / (name + ".bin")).string()};
        args.insert(args.end(), more.begin(), more.end());
        const CliRun run = runCliWith(args);
        EXPECT_EQ(run.status, 0) << run.err;
    };
    convert("plain", {});
    convert("named", {"--arrange", "rotate", "--transpose", "0"});
    convert("audible", {"--arrange", "audible"});
    // All three outputs are compared byte for byte, so spelling out the defaults may not leave a
    // trace in any of them.
    for (const char* kind : {".h", ".csv", ".bin"}) {
        EXPECT_EQ(readFile(dir / (std::string("plain") + kind)),
                  readFile(dir / (std::string("named") + kind)))
            << kind;
    }
    // Steps 1-12 hear the note; at step 13 its release (6 ms) is over.
    const std::string csv = readFile(dir / "audible.csv");
    // The newlines at both ends make this match a whole row; without the first, step 112 could
    // pass for step 12. 7493 is 0x1D45 in decimal, and the error is negative because the chosen
    // note lies below the tune's pitch.
    EXPECT_NE(csv.find("\n12,1,1,7493,440.03,203,LEAD_A4,436.7,-13.2\n"), std::string::npos);
    // The gate closes in the 13th frame. The voice field is then empty and the frequency zero,
    // although the tune's frequency register still holds 7493.
    EXPECT_NE(csv.find("\n13,1,,0,0.00,0,SILENT,0.0,\n"), std::string::npos);
    EXPECT_NE(csv.find("\n1,2,,0,0.00,0,SILENT,0.0,\n"), std::string::npos);
    // The first line, which names the columns, must not depend on the arrangement.
    EXPECT_EQ(csv.substr(0, csv.find('\n')), readFile(dir / "plain.csv").substr(0, csv.find('\n')));
}

TEST(CliArrangement, AudibleFitsTheExampleTuneBetterThanRotateAndAutoBetterStill) {
    TempDir dir;
    // Returns the standard output for reportedCents to read. The status check is an EXPECT because
    // ASSERT can't be used in a function that returns a value.
    auto line = [&](std::vector<std::string> more) {
        std::vector<std::string> args = {CORVANE_EXAMPLE_TUNE, "-o", (dir / "t.h").string()};
        args.insert(args.end(), more.begin(), more.end());
        const CliRun run = runCliWith(args);
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    };
    const int rotate = reportedCents(line({}));
    const int rotateAuto = reportedCents(line({"--transpose", "auto"}));
    const int audible = reportedCents(line({"--arrange", "audible"}));
    const int audibleAuto = reportedCents(line({"--arrange", "audible", "--transpose", "auto"}));
    // Rules out the -1 of a missing fit text, which would otherwise satisfy the comparison with
    // rotate below.
    EXPECT_GT(audible, 0);
    EXPECT_LT(audible, rotate);
    EXPECT_LT(rotateAuto, rotate);
    // Equality is allowed here: the figures are whole cents, and the automatic shift may gain less
    // than one or nothing.
    EXPECT_LE(audibleAuto, audible);
}

// Converts the same tune once with -o and once with --out-dir and expects identical headers, so
// the options must reach the batch path unchanged.
TEST(CliArrangement, ABatchConvertsEveryTuneWithTheArrangementAndShiftAsked) {
    TempDir dir;
    const std::string tune = halfHeardTune(dir);
    const std::vector<std::string> asked = {"--arrange", "audible", "--transpose", "-2.5"};
    std::vector<std::string> single = {tune, "-o", (dir / "single.h").string()};
    single.insert(single.end(), asked.begin(), asked.end());
    ASSERT_EQ(runCliWith(single).status, 0);
    std::vector<std::string> batch = {tune, "--out-dir", (dir / "out").string()};
    batch.insert(batch.end(), asked.begin(), asked.end());
    const CliRun run = runCliWith(batch);
    ASSERT_EQ(run.status, 0) << run.err;
    // The batch puts each song in a directory named after the tune file without its extension,
    // here half for half.sid.
    EXPECT_EQ(readFile(dir / "out" / "half" / "tsmsong.h"), readFile(dir / "single.h"));
}

// These texts are written out literally, while the next test builds its expectations from the
// tables.
TEST(CliArrangement, HelpShowsBothOptionsWithExamples) {
    const CliRun run = runCliWith({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* text : {"--arrange", "rotate|audible", "e.g. --arrange audible", "--transpose",
                             "N|auto", "e.g. --transpose -2.5"}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
    }
}

// The help and the usage errors are read from the tables: every row's name
// and description, and an unknown name lists exactly the rows' names.
TEST(CliArrangement, TheHelpAndTheUsageErrorsListTheRowsOfTheArrangementAndTempoTables) {
    const CliRun help = runCliWith({"--help"});
    EXPECT_EQ(help.status, 0);
    // The names are joined in two ways: with bars for the help, and as a sentence for the errors.
    // Rows a, b and c would give "a|b|c" and "a, b or c".
    std::string arrangeNames, tempoNames, arrangeList, tempoList;
    for (const Arrangement* row : kArrangements) {
        EXPECT_NE(help.out.find(row->name), std::string::npos) << row->name;
        // Only the first 40 characters are matched, so the rest of a description can change
        // without touching this test. A shorter one is matched whole.
        EXPECT_NE(help.out.find(row->description.substr(0, 40)), std::string::npos) << row->name;
        arrangeNames += (arrangeNames.empty() ? "" : "|") + std::string(row->name);
        // The empty check comes before the last-row check, so a table with a single row gets its
        // bare name without a leading " or ".
        arrangeList += (arrangeList.empty()           ? ""
                        : row == kArrangements.back() ? " or "
                                                      : ", ") +
                       std::string(row->name);
    }
    for (const Tempo* row : kTempos) {
        EXPECT_NE(help.out.find(row->description.substr(0, 40)), std::string::npos) << row->name;
        tempoNames += (tempoNames.empty() ? "" : "|") + std::string(row->name);
        tempoList += (tempoList.empty()       ? ""
                      : row == kTempos.back() ? " or "
                                              : ", ") +
                     std::string(row->name);
    }
    EXPECT_NE(help.out.find("--arrange " + arrangeNames), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--tempo " + tempoNames), std::string::npos) << help.out;

    TempDir dir(TempDir::Enter);
    const std::string tune = halfHeardTune(dir);
    const CliRun arrange = runCliWith({tune, "--arrange", "loud"});
    EXPECT_EQ(arrange.status, 2);
    // The list is matched together with the words on both sides of it, so a name that is missing,
    // added or out of table order fails the test.
    EXPECT_NE(arrange.err.find("--arrange takes " + arrangeList + ", not \"loud\""),
              std::string::npos)
        << arrange.err;
    const CliRun tempo = runCliWith({tune, "--tempo", "pal"});
    EXPECT_EQ(tempo.status, 2);
    EXPECT_NE(tempo.err.find("--tempo takes " + tempoList + ", not \"pal\""), std::string::npos)
        << tempo.err;
}

}  // namespace
}  // namespace corvane
