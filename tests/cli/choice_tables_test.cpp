// Each choice a musician makes is a table: the help text, the usage error
// for a name that is not there and a collection's files list exactly the
// table's rows, so a new row reaches them all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/text.h"
#include "machines/machine_table.h"
#include "output/output_table.h"
#include "support/cli_run.h"
#include "support/conversion_tunes.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::contains;
using testing::runCliWith;
using testing::steadyChordPlay;
using testing::TempDir;
using testing::tuneWith;

// The help line of an option: from its name to the next option's.
std::string helpOf(const std::string& help, const std::string& option) {
    const std::size_t at = help.find("  " + option + " ");
    if (at == std::string::npos) return "";
    const std::size_t next = help.find("\n  -", at + 1);
    return help.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

TEST(ChoiceTables, TheHelpNamesEveryMachineWithItsDescriptionAndNoOther) {
    const std::string help = runCliWith({"--help"}).out;
    const std::string line = helpOf(help, "--machine");
    std::string names;
    for (const MachineChoice& row : machineChoices()) {
        const bool first = &row == &machineChoices().front();
        EXPECT_TRUE(contains(line, std::string(row.name) + (first ? " (default): " : ": ") +
                                       std::string(row.description)));
        names += (names.empty() ? "" : "|") + std::string(row.name);
    }
    EXPECT_TRUE(contains(line, "--machine " + names + " "));
}

TEST(ChoiceTables, AnUnknownMachineIsAUsageErrorListingTheRows) {
    const auto run = runCliWith({"tune.sid", "--machine", "c128"});
    EXPECT_EQ(run.status, 2);
    std::vector<std::string_view> names;
    for (const MachineChoice& row : machineChoices()) names.push_back(row.name);
    EXPECT_EQ(run.err, "corvane-cli: --machine takes " + alternatives(names) +
                           ", not \"c128\" (see corvane-cli --help)\n");
}

TEST(ChoiceTables, EveryFurtherOutputIsAnOptionWithItsDescription) {
    const std::string help = runCliWith({"--help"}).out;
    for (const OutputChoice& row : furtherOutputs()) {
        const std::string option = "--" + std::string(row.name);
        EXPECT_TRUE(contains(helpOf(help, option), "Also write " + std::string(row.description)))
            << option;
        EXPECT_TRUE(contains(helpOf(help, "--out-dir"), std::string(row.batchFile)));
    }
}

TEST(ChoiceTables, ACollectionWritesEachAskedOutputUnderItsRowsName) {
    TempDir dir;
    tuneWith({0x60}, steadyChordPlay()).writeTo(dir / "chord.sid");
    std::vector<std::string> args = {(dir / "chord.sid").string(), "--out-dir",
                                     (dir / "out").string()};
    for (const OutputChoice& row : furtherOutputs()) args.push_back("--" + std::string(row.name));
    const auto run = runCliWith(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> expected;
    for (const OutputChoice& row : outputChoices()) expected.emplace_back(row.batchFile);
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "out" / "chord")) {
        written.push_back(entry.path().filename().string());
    }
    std::sort(expected.begin(), expected.end());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace corvane
