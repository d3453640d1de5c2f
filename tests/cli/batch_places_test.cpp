// Where a collection's files land: inside the output folder and nowhere
// else, whatever was planted there; one folder per tune that holds one run's
// result; the same folder for the same tune on every run; no temporaries of
// a killed run left for good; at most the 256 songs a tune file can hold;
// and a batch that waits at a FIFO still ends at the first signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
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
using testing::snapshotOf;
using testing::TempDir;

// Builds small tunes in a temporary folder, runs the converter on them, and judges it by its exit
// status, its messages and the folders it leaves. Most tests first stage a state on disk, such as
// a planted link, leftovers of an earlier run or a FIFO, then run and compare the tree with what
// was staged. Relative paths run through nearly all of it, so the working folder has to be the
// temporary one before anything is written. The counting helpers iterate real folders and throw
// when the folder is missing, so callers check for it or rely on a successful run first.
std::size_t entriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Counts at every depth, since temporaries may lie in tune or song folders. The iterator does not
// descend into linked folders by default, so what a planted link points at is not counted.
int hiddenTemporariesIn(const fs::path& folder) {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".corvane-")) ++count;
    }
    return count;
}

// A link planted inside OUT where the batch would put a tune's folder or
// one of its files.
struct PlantedLink {
    // Becomes the suffix of the generated test name, so it has to be unique in the list and made
    // of letters and digits.
    const char* name;
    const char* link;    // below OUT
    // A relative target resolves from the folder that holds the link. From out/song one "../"
    // therefore reaches elsewhere, while from out/song/tsmsong.h it takes two.
    const char* target;  // as the link names it
    // The path the error message must quote: the link's own place below out, not where it leads.
    const char* refused;
};

// GoogleTest finds this by argument lookup and prints the case name in a failure instead of the
// raw bytes of the struct.
void PrintTo(const PlantedLink& c, std::ostream* out) { *out << c.name; }

class PlantedLinks : public ::testing::TestWithParam<PlantedLink> {};

// The second tune is what shows that a refusal is limited to one tune: the run has to end with
// status 1 and still deliver out/other.
TEST_P(PlantedLinks, AreNeverFollowedTheTargetIsUntouchedAndTheTuneIsReported) {
    const PlantedLink& c = GetParam();
    TempDir dir(TempDir::Enter);
    climbing(1).writeTo("song.sid");
    climbing(2).writeTo("other.sid");
    fs::create_directories("elsewhere");
    PsidBuilder::writeBytes("elsewhere/victim", {'k', 'e', 'e', 'p'});
    // The folder is made for each case because a link to a file needs a parent. Where the link is
    // to be the folder itself, the still empty folder is removed again, otherwise creating the
    // link would fail on the existing name.
    fs::create_directories("out/song");
    if (std::string(c.link) == "song") fs::remove("out/song");
    fs::create_symlink(c.target, fs::path("out") / c.link);
    const testing::FolderSnapshot elsewhere = snapshotOf("elsewhere");

    // --csv and --rom matter here: without them steps.csv and song.bin would not be written, and
    // the cases that plant a link under those names would test nothing.
    const testing::CliRun run =
        runCliWith({"song.sid", "other.sid", "--out-dir", "out", "--csv", "--rom"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, std::string("corvane-cli: \"") + c.refused +
                                      "\" is a symbolic link, which a write inside the output "
                                      "folder never follows: nothing was written there\n"))
        << run.err;
    EXPECT_TRUE(contains(run.out, "1 of 2 tunes converted into out")) << run.out;
    // Replacing the link with a real file would also leave the target alone, so the link itself is
    // checked to be still there.
    EXPECT_TRUE(fs::is_symlink(fs::path("out") / c.link));
    // An unchanged snapshot also covers the dangling cases: a write through such a link would have
    // created elsewhere/new.
    EXPECT_EQ(differences(elsewhere, snapshotOf("elsewhere")), "");
    EXPECT_EQ(readFile("elsewhere/victim"), "keep");
    // The other tune is written as ever.
    EXPECT_TRUE(fs::exists("out/other/tsmsong.h"));
    EXPECT_EQ(hiddenTemporariesIn("out"), 0);
}

// The dangling cases differ in kind from the others. For out/song/steps.csv the target
// elsewhere/new does not exist, so a check that follows links reports no file there, while an
// ordinary open for writing would create the target. Only a check of the link itself catches both.
INSTANTIATE_TEST_SUITE_P(
    Batch, PlantedLinks,
    ::testing::Values(PlantedLink{"TuneFolder", "song", "../elsewhere", "out/song"},
                      PlantedLink{"IncludeFile", "song/tsmsong.h", "../../elsewhere/victim",
                                  "out/song/tsmsong.h"},
                      PlantedLink{"FurtherOutput", "song/song.bin", "../../elsewhere/victim",
                                  "out/song/song.bin"},
                      PlantedLink{"DanglingFile", "song/steps.csv", "../../elsewhere/new",
                                  "out/song/steps.csv"},
                      PlantedLink{"DanglingFolder", "song", "../elsewhere/new", "out/song"}),
    [](const ::testing::TestParamInfo<PlantedLink>& info) { return info.param.name; });

// The rule against links holds below the output folder, not for the folder the user names: here
// out is a link to real, and the run has to succeed and leave the link in place.
TEST(BatchPlaces, AnOutputFolderThatIsItselfALinkIsWrittenThrough) {
    TempDir dir(TempDir::Enter);
    climbing(1).writeTo("song.sid");
    fs::create_directories("real");
    fs::create_directory_symlink("real", "out");
    const testing::CliRun run = runCliWith({"song.sid", "--out-dir", "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink("out"));
    EXPECT_TRUE(fs::exists("real/song/tsmsong.h"));
}

TEST(BatchPlaces, AReRunThatWritesFewerOutputsLeavesNoFileOfTheEarlierRun) {
    TempDir dir(TempDir::Enter);
    climbing(1).writeTo("song.sid");
    ASSERT_EQ(runCliWith({"song.sid", "--out-dir", "out", "--csv", "--rom", "--wav"}).status, 0);
    // Four files are the include file, steps.csv, song.bin and preview.wav. Checking the count
    // first makes sure there is something for the next run to clear away.
    ASSERT_EQ(entriesIn("out/song"), 4u);
    // A file of the user's own in the folder is none of the batch's.
    PsidBuilder::writeBytes("out/song/notes.txt", {'m', 'i', 'n', 'e'});

    // Only --rom is asked for this time, so steps.csv and preview.wav are left over from the
    // earlier run and have to go.
    const testing::CliRun fewer = runCliWith({"song.sid", "--out-dir", "out", "--rom"});
    ASSERT_EQ(fewer.status, 0) << fewer.err;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("out/song")) {
        names.push_back(entry.path().filename().string());
    }
    // Folder iteration has no defined order, so the names are sorted before the exact comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "song.bin", "tsmsong.h"}));

    // Every song of the tune, then one song again: each song folder, too;
    // and the tune's folder keeps no output of a run of its one song.
    ASSERT_EQ(runCliWith({"song.sid", "--out-dir", "all", "--csv"}).status, 0);
    // Same output folder, other layout: the files now go to all/song/song-01, which makes the
    // include file and steps.csv directly in all/song stale.
    ASSERT_EQ(runCliWith({"song.sid", "--out-dir", "all", "--subtune", "all", "--csv"}).status, 0);
    EXPECT_FALSE(fs::exists("all/song/tsmsong.h"));
    EXPECT_FALSE(fs::exists("all/song/steps.csv"));
    // Back to one song: the song folders go, one with a file of the user's
    // own stays with that file alone.
    ASSERT_EQ(runCliWith({"song.sid", "--out-dir", "both", "--subtune", "all", "--csv"}).status, 0);
    // A second song folder is set up by hand with one name the batch uses and one it does not, so
    // removal can be seen to go by file name and not by folder.
    fs::create_directories("both/song/song-02");
    PsidBuilder::writeBytes("both/song/song-02/tsmsong.h", {'o', 'l', 'd'});
    PsidBuilder::writeBytes("both/song/song-02/mine.txt", {'m', 'i', 'n', 'e'});
    ASSERT_EQ(runCliWith({"song.sid", "--out-dir", "both"}).status, 0);
    EXPECT_TRUE(fs::exists("both/song/tsmsong.h"));
    // This folder held nothing but outputs, so it disappears as a whole, unlike song-02, which
    // still has mine.txt in it.
    EXPECT_FALSE(fs::exists("both/song/song-01"));
    EXPECT_FALSE(fs::exists("both/song/song-02/tsmsong.h"));
    EXPECT_TRUE(fs::exists("both/song/song-02/mine.txt"));
    // Guards the check that follows: steps.csv has to be there from the earlier run into all, or
    // its absence afterwards would prove nothing.
    ASSERT_TRUE(fs::exists("all/song/song-01/steps.csv"));
    // The layout stays the same but --csv is dropped, so within song-01 the include file is
    // written anew and steps.csv is removed.
    ASSERT_EQ(runCliWith({"song.sid", "--out-dir", "all", "--subtune", "all"}).status, 0);
    EXPECT_FALSE(fs::exists("all/song/song-01/steps.csv"));
    EXPECT_TRUE(fs::exists("all/song/song-01/tsmsong.h"));
}

TEST(BatchPlaces, TwoTunesOfOneNameGetTheSameFoldersWhateverTheArgumentOrder) {
    TempDir dir(TempDir::Enter);
    fs::create_directories("tunes/A");
    fs::create_directories("tunes/B");
    climbing(1).writeTo("tunes/A/Song.sid");
    climbing(2).writeTo("tunes/B/Song.sid");
    // The tunes are given as files in both orders, as their common parent and as two folders in
    // reverse, which covers names from arguments and names found by reading folders.
    const std::vector<std::vector<std::string>> orders = {
        {"tunes/A/Song.sid", "tunes/B/Song.sid"},
        {"tunes/B/Song.sid", "tunes/A/Song.sid"},
        {"tunes"},
        {"tunes/B", "tunes/A"},
    };
    for (std::size_t i = 0; i < orders.size(); ++i) {
        SCOPED_TRACE("order " + std::to_string(i));
        std::vector<std::string> args = orders[i];
        // Each order gets an output folder of its own, so no result of an earlier round can
        // influence which tune gets the suffix.
        const std::string out = "out" + std::to_string(i);
        args.insert(args.end(), {"--out-dir", out});
        ASSERT_EQ(runCliWith(args).status, 0);
        ASSERT_EQ(entriesIn(out), 2u);
        const std::string first = readFile(fs::path(out) / "Song/tsmsong.h");
        const std::string second = readFile(fs::path(out) / "Song-2/tsmsong.h");
        // The two tunes must convert to different text. If they were equal, the comparisons below
        // would pass even with the folders swapped.
        EXPECT_NE(first, second);
        // Round 0 is the reference and compares with itself; rounds 1 to 3 fail here if Song and
        // Song-2 changed places.
        EXPECT_EQ(first, readFile("out0/Song/tsmsong.h"));
        EXPECT_EQ(second, readFile("out0/Song-2/tsmsong.h"));
    }
}

// A process that has ended: its id names no one (until the kernel gives it
// out again, which it does not do at once).
pid_t goneProcess() {
    const pid_t child = ::fork();
    // _exit skips the exit handlers and the flushing of buffers copied from the test process,
    // which would otherwise run or print twice.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // By now waitpid has collected the child. Uncollected, it would remain as a zombie whose id
    // still counts as an existing process.
    return child;
}

TEST(BatchPlaces, AKilledRunsTemporariesAreGoneAfterTheNextRunThatWritesThere) {
    TempDir dir(TempDir::Enter);
    climbing(1).writeTo("song.sid");
    ASSERT_EQ(runCliWith({"song.sid", "--out-dir", "out"}).status, 0);
    // The process id is part of a temporary's name, and the expectations below depend on it: the
    // same .tmp name has to go with a dead id and stay with a live one.
    const std::string gone = std::to_string(goneProcess());
    // The parent of the test process serves as the running writer: it is alive and is not the
    // process under test.
    const std::string alive = std::to_string(::getppid());
    const fs::path folder = "out/song";
    for (const std::string& name :
         {".corvane-" + gone + "-Ab3dE9.tmp", ".corvane-" + gone + "-Zz0aQ1.old",
          ".corvane-" + alive + "-Ab3dE9.tmp", ".corvane-" + gone + "-Ab3dE9.was"}) {
        PsidBuilder::writeBytes(folder / name, {'o', 'l', 'd'});
    }
    const testing::CliRun next = runCliWith({"song.sid", "--out-dir", "out"});
    ASSERT_EQ(next.status, 0) << next.err;
    // The dead writer's temporary and kept link go; a running writer's
    // temporary, and an old file moved aside (perhaps its only copy), stay.
    EXPECT_FALSE(fs::exists(folder / (".corvane-" + gone + "-Ab3dE9.tmp")));
    EXPECT_FALSE(fs::exists(folder / (".corvane-" + gone + "-Zz0aQ1.old")));
    EXPECT_TRUE(fs::exists(folder / (".corvane-" + alive + "-Ab3dE9.tmp")));
    EXPECT_TRUE(fs::exists(folder / (".corvane-" + gone + "-Ab3dE9.was")));
}

TEST(BatchPlaces, ABatchKilledMidWayLeavesNoTemporaryOnceTheNextRunIsDone) {
    TempDir dir(TempDir::Enter);
    fs::create_directories("tunes");
    // Starting at 10 keeps the names at two digits, t10 to t33. Two dozen tunes give the batch
    // enough work to be caught in the middle.
    for (int n = 0; n < 24; ++n) climbing(3).writeTo("tunes/t" + std::to_string(10 + n) + ".sid");
    // Eight jobs with every extra output raise the chance that files are half written at the
    // moment of the kill.
    const std::vector<std::string> args = {"tunes", "--out-dir", "out",   "-j",
                                           "8",     "--csv",     "--wav", "--rom"};
    // Each trial kills later: after at least 4, 8 and then 12 folders have appeared in out.
    for (int trial = 0; trial < 3; ++trial) {
        fs::remove_all("out");
        int outFd = -1;
        int errFd = -1;
        const pid_t child = testing::startCli(args, {}, outFd, errFd);
        ASSERT_GE(child, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The existence check has to come first, because entriesIn throws while out has not been
        // created. The deadline ends the wait if the folders never appear.
        while ((!fs::exists("out") || entriesIn("out") < 4u + 4u * trial) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::kill(child, SIGKILL);
        // Waits for the killed process, so that its id is free and its files are settled before
        // the next run looks for leftovers.
        testing::shellStatus(child);
        ::close(outFd);
        ::close(errFd);
        // The same arguments visit the same tune folders again, which is where leftovers of the
        // killed run would lie.
        const testing::CliRun next = testing::runCliProcess(args, {});
        ASSERT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(hiddenTemporariesIn("out"), 0) << "trial " << trial;
    }
}

TEST(BatchPlaces, AHeaderOf65535SongsWritesAtMost256SongFoldersAndWarnsOnce) {
    TempDir dir(TempDir::Enter);
    PsidBuilder tune = climbing(1);
    // The largest value a 16-bit song count can hold, far above what a tune file may contain.
    tune.songs = 65535;
    tune.writeTo("many.sid");
    const testing::CliRun run =
        runCliWith({"many.sid", "--subtune", "all", "--out-dir", "out", "-j", "8"});
    // Cutting the list to 256 songs is a warning and not a failure, so the status stays 0.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(entriesIn("out/many"), 256u);
    EXPECT_TRUE(fs::exists("out/many/song-256/tsmsong.h"));
    const std::string warning =
        "warning: tune file \"many.sid\" says it has 65,535 songs; a PSID or RSID file holds at "
        "most 256, so songs 1 to 256 were converted\n";
    // Comparing the whole error output, not a part of it, proves that the warning comes once
    // although eight jobs work on 256 songs.
    EXPECT_EQ(run.err, warning);
    EXPECT_TRUE(contains(run.out, "256 of 256 songs converted into out")) << run.out;

    // The full C64 refuses such a header for each song, 256 times at most.
    const testing::CliRun full = testing::runCliProcess(
        {"many.sid", "--subtune", "all", "--out-dir", "full", "--machine", "c64"}, {});
    // A build without that machine rejects the option, which the message reveals. The checks above
    // have already run by then, so only the rest is skipped.
    if (contains(full.err, "--machine takes")) GTEST_SKIP() << "no full C64 in this build";
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(contains(full.err, warning)) << full.err.substr(0, 400);
    EXPECT_TRUE(contains(full.out, "0 of 256 songs converted into full")) << full.out;
    // No song was converted, so not even the output folder may be left behind.
    EXPECT_FALSE(fs::exists("full"));
}

TEST(BatchPlaces, TheSummaryWritesOutControlsAndBytesThatAreNotUtf8AsTheMessagesDo) {
    TempDir dir(TempDir::Enter);
    fs::create_directories("tunes");
    // The name holds an escape character and a lone 0xE9 byte, which is not valid UTF-8. The
    // second tune adds a bell character and content that is no tune, so a refused row is covered
    // too.
    climbing(1).writeTo("tunes/odd\x1B[2J\xE9.sid");
    PsidBuilder::writeBytes("tunes/bad\x07.sid", {'n', 'o'});
    const testing::CliRun run = runCliWith({"tunes", "--out-dir", "out", "--summary", "fit.csv"});
    EXPECT_EQ(run.status, 1);
    const std::string csv = readFile("fit.csv");
    for (const char control : {'\x1B', '\x07'}) {
        EXPECT_EQ(csv.find(control), std::string::npos) << csv;
    }
    EXPECT_EQ(csv.find('\xE9'), std::string::npos) << csv;
    // The table and the disk treat the name differently. In the tune column ESC appears as the
    // four characters \x1B; in the folder name it was replaced by an underscore, while the 0xE9
    // byte was kept and is only written out here as \xE9.
    EXPECT_TRUE(contains(csv, "tunes/odd\\x1B[2J\\xE9.sid,1,,out/odd_[2J\\xE9,converted,")) << csv;
    EXPECT_TRUE(contains(csv, "tunes/bad\\x07.sid,1,,out/bad_,refused,")) << csv;
}

// Started in a folder removed since: nothing is written, there or anywhere,
// and the message names the folder.
TEST(BatchPlaces, ARunStartedInARemovedFolderWritesNothingAndNamesIt) {
    // The folder is not entered here, because the test itself moves the working folder around in
    // each round.
    TempDir dir;
    const fs::path tune = climbing(1).writeTo(dir / "song.sid");
    const fs::path gone = dir / "gone";
    // The parent is resolved before the name is added, since gone does not exist yet and canonical
    // would throw on it. Resolving is needed because the system reports a working folder with its
    // links already followed.
    const std::string said = "corvane-cli: the working folder \"" +
                             (fs::canonical(dir.path()) / "gone").string() +
                             "\" no longer exists (it was removed after the program started); "
                             "nothing was written\n";
    const testing::FolderSnapshot before = snapshotOf(dir.path());
    // A relative name joined to an empty or lost working folder could end up at the root. What was
    // there beforehand is recorded, so a machine that happens to have such an entry still passes.
    const bool rootHadOne = fs::exists("/tsmsong.h") || fs::exists("/out");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{tune.string()},
          std::vector<std::string>{tune.string(), "--csv", "steps.csv"},
          std::vector<std::string>{tune.string(), "--out-dir", "out"}}) {
        SCOPED_TRACE(args.back());
        fs::create_directory(gone);
        // The old folder has to be read before entering the new one: once the current folder is
        // removed, asking for it fails.
        const fs::path previous = fs::current_path();
        fs::current_path(gone);
        // Linux lets an empty folder be removed while a process is in it; the process then stays
        // in a folder without a name.
        fs::remove(gone);
        const testing::CliRun run = runCliWith(args);
        // Going back comes before the checks, so that they and the next round start from a folder
        // that exists.
        fs::current_path(previous);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, said);
        EXPECT_EQ(differences(before, snapshotOf(dir.path())), "");
        EXPECT_EQ(fs::exists("/tsmsong.h") || fs::exists("/out"), rootHadOne);
    }
}

// corvane-cli started on `args` with `fifo` among its inputs, stopped by
// `signal` once it waits there. Says how long the stop took.
struct StoppedRun {
    int status;
    std::string err;
    // Measured from just before the signal is sent until the process has been collected.
    std::chrono::milliseconds took;
};

StoppedRun stopWhileWaiting(const std::vector<std::string>& args, int signal) {
    int outFd = -1;
    int errFd = -1;
    const pid_t child = testing::startCli(args, {}, outFd, errFd);
    std::string err;
    // Both pipes are emptied on a thread of their own, so the child's output is taken in while
    // this thread waits for its end.
    std::thread reader([&] {
        testing::drain(outFd);
        err = testing::drain(errFd);
    });
    // Long enough to be waiting in open(): nothing writes the FIFO.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto sent = std::chrono::steady_clock::now();
    ::kill(child, signal);
    // A run that does not stop is ended for good after five seconds.
    std::thread reaper([child] {
        // The process id is captured by value because the thread is detached and outlives this
        // call. Without it, a run that ignores the signal would hang the test instead of failing
        // it.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        ::kill(child, SIGKILL);
    });
    const int status = testing::shellStatus(child);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - sent);
    // Joining would make every stop last the full five seconds, even one that took a few
    // milliseconds.
    reaper.detach();
    // err is written by the reader thread, so it may be read only after this join.
    reader.join();
    return {status, err, took};
}

class FifoStop : public ::testing::TestWithParam<int> {};

TEST_P(FifoStop, ABatchGivenAFifoStopsOnTheFirstSignalWithinASecondLeavingNothing) {
    const int signal = GetParam();
    TempDir dir(TempDir::Enter);
    climbing(1).writeTo("song.sid");
    ASSERT_EQ(::mkfifo("pipe.sid", 0644), 0);
    // The FIFO comes first and there is one job, so the run is stuck there before song.sid gets
    // its turn. That is why the message has to say 0 of 2.
    const StoppedRun run =
        stopWhileWaiting({"pipe.sid", "song.sid", "--out-dir", "out", "-j", "1"}, signal);
    // The shell's convention for a run ended by a signal: 130 for SIGINT, 143 for SIGTERM.
    EXPECT_EQ(run.status, 128 + signal) << run.err;
    EXPECT_LT(run.took, std::chrono::seconds(1));
    // sigabbrev_np returns the name without its prefix, TERM for SIGTERM, so SIG is added in
    // front.
    EXPECT_TRUE(contains(run.err, std::string("corvane-cli: stopped by SIG") +
                                      sigabbrev_np(signal) + ": 0 of 2 tunes were written"))
        << run.err;
    EXPECT_FALSE(fs::exists("out"));
}

TEST_P(FifoStop, ASingleRunWaitingAtAFifoTuneOrKernalStopsOnTheFirstSignal) {
    const int signal = GetParam();
    TempDir dir(TempDir::Enter);
    climbing(1).writeTo("song.sid");
    ASSERT_EQ(::mkfifo("pipe", 0644), 0);
    // Two different reads can block: that of the tune itself and that of the Kernal image, which
    // is given beside an ordinary tune.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"pipe", "-o", "x.h"},
          std::vector<std::string>{"song.sid", "--machine", "c64", "--kernal", "pipe", "-o",
                                   "x.h"}}) {
        SCOPED_TRACE(args[1]);
        const StoppedRun run = stopWhileWaiting(args, signal);
        EXPECT_EQ(run.status, 128 + signal) << run.err;
        EXPECT_LT(run.took, std::chrono::seconds(1));
        EXPECT_FALSE(fs::exists("x.h"));
        // The search starts at the temporary folder itself because -o x.h writes there, not into a
        // tune folder.
        EXPECT_EQ(hiddenTemporariesIn(dir.path()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, FifoStop, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
}  // namespace corvane
