// Output files are written whole or not at all: a temporary file beside each
// target, renamed over it only once every file of the set is written. What
// the targets may be (devices, links, long names) and what a failure or an
// interrupt leaves is in file_output_targets_test.cpp and
// file_output_interrupt_test.cpp.
#include "output/file_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "support/conversion_tunes.h"
#include "support/psid_builder.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::contains;
using testing::readFile;
using testing::TempDir;

void writeText(const fs::path& path, const std::string& text) {
    testing::PsidBuilder::writeBytes(path, {text.begin(), text.end()});
}

// Takes in the folder's direct entries, names starting with a dot included, so a temporary file
// left behind shows up in a comparison with the expected set. The set also makes that comparison
// independent of the order in which the directory is read, which is unspecified.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(FileOutput, EveryFileOfTheSetIsWrittenAndAnOlderOneReplaced) {
    TempDir dir;
    // 100,000 bytes against the 19 of the new text: writing over the old file without truncating
    // it would leave a tail of x's, and the comparison below would fail.
    writeText(dir / "tsmsong.h", std::string(100000, 'x'));
    ASSERT_TRUE(writeFilesAtomically({{dir / "tsmsong.h", "SIDRES_AND_VAL = 0\n"},
                                      {dir / "steps.csv", "step\n"},
                                      {dir / "empty.txt", ""}}));
    EXPECT_EQ(readFile(dir / "tsmsong.h"), "SIDRES_AND_VAL = 0\n");
    EXPECT_EQ(readFile(dir / "steps.csv"), "step\n");
    // An empty text must still make a file; file_size would throw if it were missing.
    EXPECT_TRUE(fs::exists(dir / "empty.txt"));
    EXPECT_EQ(fs::file_size(dir / "empty.txt"), 0u);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"tsmsong.h", "steps.csv", "empty.txt"}));
}

// A bare name has an empty parent_path(), so the folder for its temporary file cannot simply be
// taken from the target's path. The file is read back through the temporary folder's own path to
// prove where it landed.
TEST(FileOutput, ABareNameIsWrittenInTheCurrentFolder) {
    TempDir cwd(TempDir::Enter);
    ASSERT_TRUE(writeFilesAtomically({{"tsmsong.h", "SIDRES_AND_VAL = 1\n"}}));
    EXPECT_EQ(readFile(cwd / "tsmsong.h"), "SIDRES_AND_VAL = 1\n");
    EXPECT_EQ(namesIn(cwd.path()), std::set<std::string>{"tsmsong.h"});
}

TEST(FileOutput, NewFilesGetTheUsualPermissionsLessTheUmask) {
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{002}}) {
        TempDir dir;
        // The umask belongs to the whole process, so it is put back right after the write, before
        // an assertion can leave the test and pass the changed mask on to later ones.
        const mode_t previous = ::umask(mask);
        const Status written = writeFilesAtomically({{dir / "tsmsong.h", "x\n"}});
        ::umask(previous);
        ASSERT_TRUE(written) << written.message();
        struct stat info {};
        ASSERT_EQ(::stat((dir / "tsmsong.h").c_str(), &info), 0);
        // The & 0777 drops the file type bits from st_mode. Umask 022 gives 0644, 027 gives 0640
        // and 002 gives 0664; a temporary file renamed with an owner-only mode of 0600 would fail
        // all three.
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "umask " << std::oct << mask;
    }
}

// When any file of the set cannot be written, none is: an existing file keeps
// its old text, and no temporary file stays behind.
TEST(FileOutput, AFailureNamesThePathAndTheReasonAndChangesNothing) {
    struct Case {
        const char* what;
        // Sets up the obstacle in the round's fresh folder and returns the path that cannot be
        // written.
        std::function<fs::path(const TempDir&)> target;
        // Part of the system's text for the expected errno: ENOENT, EISDIR or ENOTDIR.
        const char* reason;
    };
    const Case cases[] = {
        {"a folder that does not exist",
         [](const TempDir& d) { return d / "missing" / "tsmsong.h"; }, "No such file or directory"},
        {"a target that is a folder",
         [](const TempDir& d) {
             fs::create_directory(d / "tsmsong.h");
             return d / "tsmsong.h";
         },
         "Is a directory"},
        {"a folder that is a file",
         [](const TempDir& d) {
             // An ordinary file used as a path component makes the system refuse the path with
             // ENOTDIR.
             writeText(d / "plain", "");
             return d / "plain" / "tsmsong.h";
         },
         "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeText(dir / "kept.h", "old text\n");
        const fs::path target = c.target(dir);
        // Taken after target() has run, since that may itself add an entry: the third case expects
        // kept.h and plain to remain.
        const std::set<std::string> before = namesIn(dir.path());

        // The failing file comes second, after one that could be written.
        const Status written =
            writeFilesAtomically({{dir / "kept.h", "new text\n"}, {target, "never\n"}});
        ASSERT_FALSE(written);
        EXPECT_TRUE(contains(written.message(), target.string()));
        EXPECT_TRUE(contains(written.message(), c.reason));
        // Replacing each file as soon as it was written would already have put the new text here,
        // because kept.h comes first in the set.
        EXPECT_EQ(readFile(dir / "kept.h"), "old text\n");
        EXPECT_EQ(namesIn(dir.path()), before);
    }
}

TEST(FileOutput, AFolderWithoutWritePermissionKeepsItsFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write into any folder";
    TempDir dir;
    writeText(dir / "tsmsong.h", "old text\n");
    // Replaces the folder's whole mode. Without the write bit no entry can be created or renamed
    // in it, while read and execute still let it be listed and entered. The file's own mode is
    // untouched, so the refusal comes from the folder.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    const Status written = writeFilesAtomically({{dir / "tsmsong.h", "new text\n"}});
    // Restored before the assertions: ASSERT_FALSE may return early, and the folder's content
    // cannot be removed while its write bit is off.
    fs::permissions(dir.path(), fs::perms::owner_all);
    ASSERT_FALSE(written);
    EXPECT_TRUE(contains(written.message(), (dir / "tsmsong.h").string()));
    EXPECT_TRUE(contains(written.message(), "Permission denied"));
    EXPECT_EQ(readFile(dir / "tsmsong.h"), "old text\n");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"tsmsong.h"});
}

// A tune's folder (and a song's inside it) is made with the files and goes
// again with them when the write fails; a folder that was there stays.
TEST(FileOutput, AFolderTheWriteMakesAppearsOnlyWithItsFiles) {
    // The hook returns an errno to make a step fail, or 0 to let it go ahead. Index 1 is the
    // second of the two files, so the first has already been renamed into place when the failure
    // comes and has to be taken back.
    const OutputFaults lastRenameFails{[](OutputStep step, std::size_t index) {
        return step == OutputStep::Replace && index == 1 ? EIO : 0;
    }};
    struct Case {
        const char* what;
        const char* existing;  // a folder there before, or ""
        bool fails;
        std::set<std::string> left;  // in the test's folder afterwards
    };
    const Case cases[] = {
        {"both folders new, written", "", false, {"tune"}},
        {"both folders new, failed", "", true, {}},
        {"the tune's folder there, failed", "tune", true, {"tune"}},
        {"both there, failed", "tune/song-01", true, {"tune"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // "tune" creates one level and "tune/song-01" both; the empty string creates neither.
        if (*c.existing != '\0') fs::create_directories(dir / c.existing);
        WriteOptions options;
        options.folder = dir / "tune" / "song-01";
        // Two levels may have to be made here: tune, and song-01 inside it.
        options.folderLevels = 2;
        if (c.fails) options.faults = lastRenameFails;
        const Status written = writeFilesAtomically(
            {{options.folder / "tsmsong.h", "include\n"}, {options.folder / "song.bin", "rom"}},
            options);
        EXPECT_EQ(static_cast<bool>(written), !c.fails);
        EXPECT_EQ(namesIn(dir.path()), c.left);
        if (!c.fails) {
            EXPECT_EQ(namesIn(options.folder), (std::set<std::string>{"song.bin", "tsmsong.h"}));
        }
        // namesIn(dir.path()) sees only the top level, so this is what proves that an existing
        // song-01 survived the failed write.
        if (*c.existing != '\0') {
            EXPECT_TRUE(fs::is_directory(dir / c.existing));
        }
    }
}

// A folder written as one result: the earlier write's files that this one
// does not make go with it, and come back when it fails.
TEST(FileOutput, AnEarlierWritesFilesGoWithTheWriteAndStayWhenItFails) {
    TempDir dir;
    const fs::path folder = dir / "tune";
    fs::create_directories(folder / "song-01");
    writeText(folder / "tsmsong.h", "old include\n");
    writeText(folder / "preview.wav", "old preview");
    writeText(folder / "song-01" / "tsmsong.h", "old song\n");
    writeText(folder / "mine.txt", "mine");
    // The failing write goes first because it must leave everything as it was, which gives the
    // second write the same old files to replace. In the other order nothing old would be left to
    // restore.
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "failing" : "whole");
        WriteOptions options;
        options.folder = folder;
        options.noLinks = true;
        // steps.csv here and song-02 below do not exist: a listed name that is absent must not
        // make the write fail.
        options.stale = {"preview.wav", "steps.csv"};
        options.staleFolders = {"song-01", "song-02"};
        // Names the files that may go from inside the stale folders. song-01 holds nothing but
        // tsmsong.h, so it can be removed as a whole.
        options.staleFolderFiles = {"tsmsong.h"};
        if (fails) {
            // Fails at the first rename whatever its index, unlike a fault that waits for a later
            // file.
            options.faults.before = [](OutputStep step, std::size_t) {
                return step == OutputStep::Replace ? ENOSPC : 0;
            };
        }
        const Status written =
            writeFilesAtomically({{folder / "tsmsong.h", "new include\n"}}, options);
        EXPECT_EQ(static_cast<bool>(written), !fails);
        if (fails) {
            EXPECT_EQ(namesIn(folder),
                      (std::set<std::string>{"mine.txt", "preview.wav", "song-01", "tsmsong.h"}));
            EXPECT_EQ(readFile(folder / "preview.wav"), "old preview");
            EXPECT_EQ(readFile(folder / "song-01" / "tsmsong.h"), "old song\n");
            EXPECT_EQ(readFile(folder / "tsmsong.h"), "old include\n");
        } else {
            // preview.wav and song-01 are gone, while mine.txt stays because no list names it: a
            // user's own file must survive a rewrite.
            EXPECT_EQ(namesIn(folder), (std::set<std::string>{"mine.txt", "tsmsong.h"}));
            EXPECT_EQ(readFile(folder / "tsmsong.h"), "new include\n");
        }
    }
}

}  // namespace
}  // namespace corvane
