// A whole folder of tunes in one run: each tune converts on a machine of its
// own into a folder of its own, exactly as it would alone, and a tune that
// fails is reported without stopping the others.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_process.h"
#include "support/cli_run.h"
#include "support/conversion_tunes.h"
#include "support/folder_snapshot.h"
#include "support/psid_builder.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::climbing;
using testing::contains;
using testing::PsidBuilder;
using testing::readFile;
using testing::runCliWith;
using testing::TempDir;

// Checks batch conversion from the outside: tunes are written to a temporary folder, the
// command-line program runs on them, and its status, messages, summary and output folders are
// compared with what is expected. The reference for correct output is the program itself, run on a
// single tune with the same settings. Later tests cover inputs that cannot or must not be read,
// awkward file names and refused option combinations. Status 1 stands for a run in which some
// input failed, status 2 for arguments refused before any work, and skipped entries leave it at 0.
TEST(Batch, EveryTuneOfAFolderConvertsAsItWouldAloneAndAFailureStopsNoOther) {
    TempDir dir(TempDir::Enter);
    fs::create_directories("tunes/more");
    // Odd numbers go to tunes and even ones to tunes/more, so converting all six shows that
    // subfolders are searched too.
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
    // A tune that failed leaves no folder, so each folder in out stands for a result.
    EXPECT_FALSE(fs::exists("out/stuck"));
    EXPECT_FALSE(fs::exists("out/notes"));

    for (int n = 1; n <= 6; ++n) {
        const std::string name = "climb" + std::to_string(n);
        SCOPED_TRACE(name);
        const fs::path tune = fs::path(n % 2 ? "tunes" : "tunes/more") / (name + ".sid");
        // The resolution has to match the batch run, or the files would differ for a reason that
        // has nothing to do with batching. The outputs get names of their own here, since a single
        // run takes paths where the batch uses fixed names.
        const testing::CliRun alone =
            runCliWith({tune.string(), "--resolution", "1:2", "-o", "alone.h", "--csv", "alone.csv",
                        "--rom", "alone.bin"});
        ASSERT_EQ(alone.status, 0) << alone.err;
        EXPECT_EQ(readFile(fs::path("out") / name / "tsmsong.h"), readFile("alone.h"));
        EXPECT_EQ(readFile(fs::path("out") / name / "steps.csv"), readFile("alone.csv"));
        EXPECT_EQ(readFile(fs::path("out") / name / "song.bin"), readFile("alone.bin"));
        // --wav was not given, so no preview may appear.
        EXPECT_FALSE(fs::exists(fs::path("out") / name / "preview.wav"));
    }

    const std::vector<std::string> rows = testing::linesOf(readFile("fit.csv"));
    // One header and seven tunes: six that convert and the one that gets stuck. notes.txt has no
    // row.
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0],
              "tune,song,title,folder,result,warnings,audible_steps,kept_percent,mean_cents_error,"
              "message");
    // rfind with position 0 tests only the start of the row, which leaves the measured figures
    // after it open.
    EXPECT_EQ(rows[1].rfind("tunes/climb1.sid,1,,out/climb1,converted,0,", 0), 0u) << rows[1];
    // The stuck tune is last although four jobs may finish in any order, so rows do not follow
    // completion. Its figures are empty and not zero, because nothing was measured.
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
    // The second tune of the same name gets the suffix -2. Different contents show that neither
    // overwrote the other.
    EXPECT_NE(readFile("out/song/tsmsong.h"), readFile("out/song-2/tsmsong.h"));
}

// Folders below `out`, each of which must hold a tune's include file.
std::vector<std::string> tuneFolders(const fs::path& out) {
    std::vector<std::string> names;
    // The order of the names is whatever the file system gives, so a caller that compares several
    // has to sort them.
    for (const auto& entry : fs::directory_iterator(out)) {
        names.push_back(entry.path().filename().string());
        // EXPECT and not ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns one.
        EXPECT_TRUE(fs::exists(entry.path() / "tsmsong.h")) << entry.path();
    }
    return names;
}

TEST(Batch, AFolderThatCannotBeReadIsReportedAndTheOthersConvert) {
    TempDir dir;
    // The run may happen as another user, who needs the right to create out and fit.csv in here.
    fs::permissions(dir.path(), fs::perms::all);
    fs::create_directories(dir / "tunes/locked");
    fs::create_directories(dir / "tunes/open");
    climbing(1).writeTo(dir / "tunes/a.sid");
    climbing(2).writeTo(dir / "tunes/locked/b.sid");
    climbing(3).writeTo(dir / "tunes/open/c.sid");
    // Permissions are taken away only after b.sid has been written, since an ordinary user could
    // not write into the folder afterwards.
    fs::permissions(dir / "tunes/locked", fs::perms::none);
    // A tune that is gone by the time the folder is read.
    fs::create_symlink("vanished.sid", dir / "tunes/gone.sid");
    // Root reads any folder: the batch runs as an ordinary user.
    const std::vector<std::string> args = {"tunes", "--out-dir", "out", "--summary", "fit.csv"};
    const testing::CliRun run = ::geteuid() == 0 ? testing::runCliAsNobody(args, dir.path())
                                                 : testing::runCliProcess(args, {dir.path()});
    EXPECT_EQ(run.status, 1) << run.err;
    // The full text is compared, so the two messages must come in this order and nothing may be
    // said about the tunes that converted.
    EXPECT_EQ(run.err,
              "corvane-cli: cannot open \"tunes/gone.sid\": No such file or directory\n"
              "corvane-cli: cannot read folder \"tunes/locked\": Permission denied\n");
    EXPECT_TRUE(contains(run.out, "unreadable        0      -      -     -  tunes/locked\n"));
    // Unreadable entries are counted apart: a.sid and open/c.sid make 2 of 2, while the dead link
    // and the locked folder are the other 2. b.sid is not counted, because its folder was never
    // listed.
    EXPECT_TRUE(contains(run.out, "2 of 2 tunes converted into out; 2 could not be read\n"));
    std::vector<std::string> folders = tuneFolders(dir / "out");
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"a", "c"}));
    // No song, title or folder is known for a locked folder, hence the empty fields. The message
    // contains quotes, so by CSV rules the field is quoted and each inner quote doubled.
    EXPECT_TRUE(
        contains(readFile(dir / "fit.csv"),
                 "tunes/locked,,,,unreadable,0,,,,\"cannot read folder \"\"tunes/locked\"\": "
                 "Permission denied\"\n"));
}

TEST(Batch, FifosAndDevicesInAFolderAreListedAsSkippedAndNeverOpened) {
    TempDir dir(TempDir::Enter);
    fs::create_directories("tunes");
    climbing(1).writeTo("tunes/a.sid");
    // Opened, the FIFO would wait for a writer that never comes.
    ASSERT_EQ(::mkfifo("tunes/pipe.sid", 0644), 0);
    // Making a device node takes root, and even root can be refused, for instance in a container.
    // The flag records whether it worked, and the checks below adapt to it.
    const bool device =
        ::geteuid() == 0 && ::mknod("tunes/null.sid", S_IFCHR | 0666, makedev(1, 3)) == 0;
    const testing::CliRun run = runCliWith({"tunes", "--out-dir", "out"});
    // Skipping is not a failure: the status stays 0 and the error output is empty, the notice
    // appearing only in the table.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(contains(run.out,
                         "skipped           0      -      -     -  tunes/pipe.sid\n"
                         "           skipped: a FIFO, not a tune file; it was not opened\n"));
    if (device) {
        EXPECT_TRUE(contains(run.out,
                             "tunes/null.sid\n           skipped: a device, not a tune "
                             "file; it was not opened\n"));
    }
    // Skipped entries are left out of the total, so it reads 1 of 1 and not 1 of 2.
    EXPECT_TRUE(contains(run.out, device ? "1 of 1 tunes converted into out; 2 skipped\n"
                                         : "1 of 1 tunes converted into out; 1 skipped\n"));
    EXPECT_EQ(tuneFolders("out"), std::vector<std::string>{"a"});
}

// File names as a careless or hostile collection has them. Each tune gets a
// folder directly inside OUT, nothing outside OUT changes, and every name
// reaches the table and the messages as one line with its controls written
// out.
TEST(Batch, HostileFileNamesStayInsideTheOutputFolderAndOnOneLine) {
    TempDir dir(TempDir::Enter);
    // An extra level above the output folder gives an escape through ".." a place to land where
    // the test can see it.
    fs::create_directories("world/tunes");
    // Without the extension, "...sid" leaves ".." and "..sid" leaves ".", which as folder names
    // would mean world and world/out themselves. The run of x makes 255 bytes with its extension,
    // the usual limit for a file name. 0xFF and 0xFE never occur in UTF-8, while C2 9B is valid
    // UTF-8 for a control character. That literal is split because the hex escape would otherwise
    // take the following 2 as another digit.
    const std::vector<std::string> names = {"...sid",
                                            "..sid",
                                            "line\nbreak.sid",
                                            std::string(251, 'x') + ".sid",
                                            "\xFF\xFE not UTF-8.sid",
                                            "\x1B[31mred.sid",
                                            "\xC2\x9B"
                                            "2Jc1.sid"};
    std::uint8_t step = 1;
    for (const std::string& name : names) climbing(step++).writeTo(fs::path("world/tunes") / name);
    climbing(step++).writeTo("world/tunes/.sid");  // hidden: taken only when named
    // This one is refused for its content, so its newline and escape sequence have to pass through
    // an error message and not only through the table.
    const std::string refused = "world/tunes/bad\n\x1B[2J.sid";
    PsidBuilder::writeBytes(refused, {'n', 'o'});
    // These are the files a tune folder named ".." would overwrite, as world/out/../tsmsong.h is
    // world/tsmsong.h.
    for (const char* sentinel : {"world/tsmsong.h", "world/steps.csv", "world/song.bin"}) {
        PsidBuilder::writeBytes(sentinel, {'k', 'e', 'e', 'p'});
    }
    const testing::FolderSnapshot before = testing::snapshotOf(dir.path());

    const testing::CliRun run = runCliWith(
        {"world/tunes", "world/tunes/.sid", "--out-dir", "world/out", "--csv", "--rom", "-j", "4"});
    EXPECT_EQ(run.status, 1) << run.err;
    testing::FolderSnapshot after = testing::snapshotOf(dir.path());
    // The output folder is the one permitted change, so its entries are dropped before the two
    // snapshots are compared.
    std::erase_if(after, [](const auto& entry) { return entry.first.starts_with("world/out"); });
    EXPECT_EQ(differences(before, after), "");

    const std::vector<std::string> folders = tuneFolders("world/out");
    // Seven names from the list and the hidden .sid make eight folders; the refused file gets
    // none.
    EXPECT_EQ(folders.size(), names.size() + 1);
    for (const std::string& folder : folders) {
        EXPECT_FALSE(folder.empty() || folder.front() == '.') << folder;
        EXPECT_EQ(folder.find('\n'), std::string::npos) << folder;
        // A suffix or a written-out byte could push the name of 251 letters over the limit, so the
        // length is checked for each folder.
        EXPECT_LE(folder.size(), 255u);
    }
    EXPECT_TRUE(fs::exists("world/out/tune/tsmsong.h"));
    EXPECT_TRUE(fs::exists("world/out/tune-2/tsmsong.h"));
    EXPECT_TRUE(fs::exists("world/out/tune-3/tsmsong.h"));

    // A header, one row per tune and the count: a name's newline and escape
    // sequences do not reach the terminal.
    EXPECT_EQ(testing::linesOf(run.out).size(), 1 + names.size() + 2 + 1) << run.out;
    EXPECT_TRUE(contains(run.out, "world/tunes/line\\nbreak.sid\n"));
    EXPECT_TRUE(contains(run.out, "world/tunes/\\x1B[31mred.sid\n"));
    EXPECT_TRUE(contains(run.out, "world/tunes/\\xFF\\xFE not UTF-8.sid\n"));
    // Valid UTF-8 is not enough to be shown as it is: this pair encodes a control that some
    // terminals obey like an escape sequence.
    EXPECT_TRUE(contains(run.out, "world/tunes/\\xC2\\x9B2Jc1.sid\n"));
    EXPECT_EQ(run.err.find('\x1B'), std::string::npos);
    // Exactly one newline means one message on one line, although the file name in it contains a
    // newline of its own.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(contains(run.err, "\"world/tunes/bad\\n\\x1B[2J.sid\" is not a PSID"));
}

// One command line that must be refused; the name becomes the suffix of the generated test.
struct Usage {
    const char* name;
    std::vector<std::string> args;
};

class BatchUsage : public ::testing::TestWithParam<Usage> {};

TEST_P(BatchUsage, IsRefusedBeforeAnythingIsWritten) {
    TempDir dir(TempDir::Enter);
    climbing(1).writeTo("a.sid");
    climbing(2).writeTo("b.sid");
    // Both tunes exist and are valid, so a refusal can come only from the arguments.
    const testing::CliRun run = runCliWith(GetParam().args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err.rfind("corvane-cli: ", 0), 0u) << run.err;
    // Both places are checked because the cases with --out-dir would write to out and the others
    // to the default include file.
    EXPECT_FALSE(fs::exists("out"));
    EXPECT_FALSE(fs::exists("tsmsong.h"));
}

// Some options change meaning with --out-dir. A bare --csv is right in a batch but lacks its path
// in a single run, and -o names one file where a batch writes many. -j 0 has an output folder and
// is wrong only for its number.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchUsage,
    ::testing::Values(Usage{"SeveralTunesWithoutOutDir", {"a.sid", "b.sid"}},
                      Usage{"JobsWithoutOutDir", {"a.sid", "-j", "2"}},
                      Usage{"NoJobs", {"a.sid", "b.sid", "--out-dir", "out", "-j", "0"}},
                      Usage{"OutputWithOutDir", {"a.sid", "--out-dir", "out", "-o", "x.h"}},
                      Usage{"CsvPathWithOutDir", {"--out-dir", "out", "--csv", "x.csv", "a.sid"}},
                      Usage{"CsvWithoutPath", {"a.sid", "--csv"}},
                      Usage{"EmptyOutDir", {"a.sid", "b.sid", "--out-dir", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// The table above checks only the status and the start of the message; these two pin the full
// wording, including the hint at --help.
TEST(BatchUsage, AnEmptyFolderNameAndNoJobsAreSaidInPlainWords) {
    TempDir dir(TempDir::Enter);
    climbing(1).writeTo("a.sid");
    EXPECT_EQ(runCliWith({"a.sid", "--out-dir", ""}).err,
              "corvane-cli: --out-dir needs the name of a folder; an empty name is none (see "
              "corvane-cli --help)\n");
    EXPECT_EQ(runCliWith({"a.sid", "--out-dir", "out", "-j", "0"}).err,
              "corvane-cli: --jobs 0 would convert no tune at once; give 1 or more, or leave it "
              "out for one per core (see corvane-cli --help)\n");
}

}  // namespace
}  // namespace corvane
