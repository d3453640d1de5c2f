// corvane-cli's manual page, written by `corvane-cli --man`, against what
// --help prints: the same options, descriptions and examples.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::runCliWith;

// How the page spells plain text: each "-" escaped, so that it stays the
// ASCII minus an option needs.
std::string roffText(const std::string& text) {
    std::string escaped;
    for (const char c : text) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    return escaped;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first);
}

struct HelpEntry {
    std::vector<std::string> names;  // "-o", "--output"
    std::string value;               // "PATH", "[PATH]", "1:1|1:2|...": what the option takes
    std::string description;
};

// A page's text as a reader sees it: the font changes and escapes gone.
std::string shown(const std::string& roff) {
    std::string text;
    for (std::size_t i = 0; i < roff.size(); ++i) {
        if (roff[i] != '\\' || i + 1 >= roff.size()) {
            text += roff[i];
        } else if (roff[i + 1] == 'f') {
            i += 2;  // \fB, \fI, \fR
        } else {
            if (roff[i + 1] != '&') text += roff[i + 1] == 'e' ? '\\' : roff[i + 1];
            ++i;
        }
    }
    return text;
}

// The option lines of --help: "  -o,--output PATH   Where to ...", the
// description on the next line when the names fill the column.
std::vector<HelpEntry> helpOptions(const std::string& help) {
    std::vector<std::string> lines;
    std::istringstream in(help);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<HelpEntry> entries;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("  -", 0) != 0) continue;
        HelpEntry entry;
        const std::string left = line.substr(2, line.find(' ', 2) - 2);
        const auto valueStart = 2 + left.size() + 1;
        const auto valueEnd = line.find("  ", valueStart);
        if (line.size() > valueStart && line[valueStart - 1] == ' ' && line[valueStart] != ' ') {
            entry.value =
                line.substr(valueStart, valueEnd == std::string::npos ? std::string::npos
                                                                      : valueEnd - valueStart);
        }
        std::istringstream names(left);
        for (std::string name; std::getline(names, name, ',');) entry.names.push_back(name);
        const auto gap = line.find("  ", 2);
        entry.description = gap == std::string::npos ? "" : trimmed(line.substr(gap));
        if (entry.description.empty() && i + 1 < lines.size()) {
            entry.description = trimmed(lines[i + 1]);
        }
        entries.push_back(entry);
    }
    return entries;
}

TEST(ManPage, ListsEveryOptionOfTheHelpWithItsDescription) {
    const testing::CliRun help = runCliWith({"--help"});
    const testing::CliRun man = runCliWith({"--man"});
    ASSERT_EQ(man.status, 0) << man.err;
    const std::vector<HelpEntry> options = helpOptions(help.out);
    ASSERT_GE(options.size(), 10u) << help.out;
    for (const HelpEntry& option : options) {
        for (const std::string& name : option.names) {
            EXPECT_NE(man.out.find("\\fB" + roffText(name) + "\\fR"), std::string::npos) << name;
        }
        EXPECT_NE(man.out.find(roffText(option.description)), std::string::npos)
            << option.description;
    }
    EXPECT_NE(man.out.find(".SH ARGUMENTS\n.TP\n\\fITUNE.sid\\fR\n"), std::string::npos);
}

// "--csv PATH" on both, though --out-dir lets the PATH go, and a list of
// choices reads the same.
TEST(ManPage, ShowsWhatEachOptionTakesAsTheHelpDoes) {
    const testing::CliRun help = runCliWith({"--help"});
    const std::string page = shown(runCliWith({"--man"}).out);
    for (const HelpEntry& option : helpOptions(help.out)) {
        if (option.value.empty()) continue;
        EXPECT_NE(page.find(option.names.back() + " " + option.value + "\n"), std::string::npos)
            << option.names.back() << " " << option.value;
    }
}

TEST(ManPage, ShowsTheHelpsExamplesAndEveryExitStatus) {
    const testing::CliRun help = runCliWith({"--help"});
    const std::string man = runCliWith({"--man"}).out;
    const auto examples = man.find(".SH EXAMPLES\n");
    ASSERT_NE(examples, std::string::npos);
    std::istringstream in(help.out);
    int shown = 0;
    for (std::string line; std::getline(in, line);) {
        if (trimmed(line).rfind("corvane-cli ", 0) != 0) continue;
        EXPECT_NE(man.find("\n" + roffText(trimmed(line)) + "\n", examples), std::string::npos)
            << line;
        ++shown;
    }
    EXPECT_GE(shown, 3);
    for (const char* status : {"\\fB0\\fR", "\\fB1\\fR", "\\fB2\\fR", "\\fB128+N\\fR"}) {
        EXPECT_NE(man.find(status, man.find(".SH EXIT STATUS\n")), std::string::npos) << status;
    }
}

// Bad escapes or requests show up as groff warnings, and in man as stray
// text.
TEST(ManPage, RendersWithoutRoffWarnings) {
    if (std::system("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "no groff here";
    testing::TempDir dir;
    { std::ofstream(dir / "corvane-cli.1") << runCliWith({"--man"}).out; }
    const std::string command = "groff -man -ww -z -Tutf8 '" + (dir / "corvane-cli.1").string() +
                                "' >'" + (dir / "groff.log").string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(testing::readFile(dir / "groff.log"), "");
}

}  // namespace
}  // namespace corvane
