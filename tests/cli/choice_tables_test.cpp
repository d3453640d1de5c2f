// Each choice a musician makes is a table: the help text, the usage error
// for a name that is not there and a collection's files list exactly the
// table's rows, so a new row reaches them all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "machines/machine_table.h"
#include "options/option_table.h"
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

// The numbers a text writes, "-24" and "24" of "from -24 to 24": the range
// a row's words give must be the one its help gives.
std::vector<std::string> numbersIn(const std::string& text) {
    std::vector<std::string> numbers;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) continue;
        std::size_t end = i;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) ++end;
        numbers.push_back(text.substr(i, end - i));
        i = end;
    }
    return numbers;
}

// As the manual page writes a text: every "-" a roff minus.
std::string asRoff(const std::string& text) {
    std::string escaped;
    for (const char c : text) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    return escaped;
}

// Every row of the options table is an option with its row's name, type,
// help and range in --help and the manual page, and a text it does not
// take is refused in the row's words, listing everything it takes. The
// loop reads the table: a new row is checked without a line here.
TEST(ChoiceTables, EveryOptionRowReachesTheHelpTheManualAndItsUsageError) {
    const std::string help = runCliWith({"--help"}).out;
    const std::string man = runCliWith({"--man"}).out;
    ASSERT_FALSE(optionRows().empty());
    for (const OptionRow& row : optionRows()) {
        const std::string option = "--" + std::string(row.name);
        SCOPED_TRACE(option);
        const std::string line = helpOf(help, option);
        EXPECT_TRUE(contains(line, option + " " + row.typeName())) << line;
        EXPECT_TRUE(contains(line, row.help())) << line;
        EXPECT_TRUE(contains(man, asRoff(option))) << option;
        EXPECT_TRUE(contains(man, asRoff(row.help())));
        const std::vector<std::string> words = row.accepted(Offer::CommandLine);
        for (const std::string& word : words) {
            for (const std::string& number : numbersIn(word)) {
                EXPECT_TRUE(contains(line, number)) << number << " of \"" << word << "\"";
            }
        }
        if (row.names != nullptr) {
            for (const NamedChoice& name : row.names()) {
                EXPECT_TRUE(contains(
                    line, std::string(name.name) +
                              (name.name == row.names().front().name ? " (default): " : ": ") +
                              std::string(name.description)));
            }
        }
        TempDir dir;
        const auto run =
            runCliWith({"tune.sid", option, "no-such", "--ttt", (dir / "song.ttt").string()});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err,
                  "corvane-cli: " + usageRefusal(row, "no-such") + " (see corvane-cli --help)\n");
        EXPECT_TRUE(contains(run.err, option + " takes ")) << run.err;
        for (const std::string& word : words) EXPECT_TRUE(contains(run.err, word)) << word;
        EXPECT_FALSE(std::filesystem::exists(dir / "song.ttt"));
    }
}

// Each setting a machine takes is an option with its row's help, refused
// beside a machine that does not take it, and read (and checked) beside one
// that does.
TEST(ChoiceTables, EveryMachineSettingIsAnOptionOfTheMachinesThatTakeIt) {
    const std::string help = runCliWith({"--help"}).out;
    ASSERT_FALSE(machineSettings().empty());
    TempDir dir;
    std::ofstream(dir / "short.rom") << "not a ROM";
    for (const MachineSetting* setting : machineSettings()) {
        const std::string option = "--" + std::string(setting->name);
        SCOPED_TRACE(option);
        EXPECT_TRUE(contains(helpOf(help, option), setting->help()));
        for (const MachineChoice& machine : machineChoices()) {
            const auto run =
                runCliWith({(dir / "tune.sid").string(), "--machine", std::string(machine.name),
                            option, (dir / "short.rom").string()});
            EXPECT_NE(run.status, 0);
            EXPECT_EQ(contains(run.err, option + " needs --machine "), !machine.takes(*setting))
                << machine.name << ": " << run.err;
            if (machine.takes(*setting)) {
                EXPECT_TRUE(contains(run.err, "short.rom")) << run.err;
            }
        }
    }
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
