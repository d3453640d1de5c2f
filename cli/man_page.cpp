/*
 * Turns a CLI11 app into the roff source of a manual page. writeManPage gathers the options that
 * have a group, splits the footer into notes and examples, then calls one writer per section in
 * page order, each appending to the same stream. Text taken from the app passes through roff()
 * exactly once, either directly or inside bold() and italic(), while the macros around it are
 * written raw. Nothing is kept between calls.
 */
#include "cli/man_page.h"

#include <CLI/CLI.hpp>
#include <sstream>
#include <string>
#include <vector>

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "unknown"
#endif
// Where the installed player source is; the build names the real folder.
#ifndef CORVANE_PLAYER_DIR
#define CORVANE_PLAYER_DIR "/usr/share/corvane/player"
#endif

namespace corvane {
namespace {

// Text as roff reads it: a backslash is its escape, "-" a hyphen that would
// not paste back into a shell as the minus of an option, and a line that
// starts with "." or "'" a request.
std::string roff(const std::string& text) {
    std::string escaped;
    // The text may be put right after a newline, so its first character counts as a line start.
    // Where it lands in mid-line instead, the added \& has no width and does no harm.
    bool lineStart = true;
    for (const char c : text) {
        // \& prints nothing but takes the first place on the line, so ".nh" becomes "\&.nh" and is
        // set as text instead of being obeyed.
        if (lineStart && (c == '.' || c == '\'')) escaped += "\\&";
        if (c == '\\') {
            escaped += "\\e";
        } else if (c == '-') {
            escaped += "\\-";
        } else {
            escaped += c;
        }
        lineStart = c == '\n';
    }
    return escaped;
}

// Takes plain text and gives finished roff: escaping the result again would print the font codes.
// \fR returns to roman, not to the font before, so bold and italic cannot be nested.
std::string bold(const std::string& text) { return "\\fB" + roff(text) + "\\fR"; }
std::string italic(const std::string& text) { return "\\fI" + roff(text) + "\\fR"; }

// "\fB\-o\fR, \fB\-\-output\fR \fIPATH\fR", as the help's left column.
std::string optionTerm(const CLI::Option& option) {
    std::string term;
    for (const std::string& name : option.get_snames()) {
        term += (term.empty() ? "" : ", ") + bold("-" + name);
    }
    for (const std::string& name : option.get_lnames()) {
        // The comma depends on whether the term is still empty, so an option with only long names
        // starts without one.
        term += (term.empty() ? "" : ", ") + bold("--" + name);
    }
    // A text set on the option replaces both type and default. Otherwise a value is shown only
    // when the option takes one: a flag has type size 0 and ends after its names.
    if (!option.get_option_text().empty()) {
        term += " " + roff(option.get_option_text());
    } else if (option.get_type_size() != 0 && !option.get_type_name().empty()) {
        std::string value = italic(option.get_type_name());
        // Type INT with default 50 gives an italic INT followed by "=50" in roman.
        if (!option.get_default_str().empty()) value += "=" + roff(option.get_default_str());
        // As --help shows it: an output's PATH, which only --out-dir lets go,
        // is not marked optional in one and plain in the other.
        term += " " + value;
    }
    return term;
}

std::string argumentName(const CLI::Option& option) {
    const std::string type = option.get_type_name();
    // Without a type name, the positional name stands in, so the synopsis and the ARGUMENTS entry
    // still agree on a word.
    return type.empty() ? option.get_name(true) : type;
}

// CLI11 leaves an option with an empty group out of --help; the same test keeps it off the page.
bool visible(const CLI::Option& option) { return !option.get_group().empty(); }

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    // Blank lines come back as empty strings, but a final newline adds no extra one, and an empty
    // text gives no lines.
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

std::string trimmed(const std::string& text) {
    // Only leading spaces go; tabs and trailing spaces stay. A line of spaces becomes empty, which
    // splitFooter relies on to drop it.
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first);
}

void writeEntry(std::ostream& out, const std::string& term, const std::string& description) {
    // .TP takes the next line as the tag and the text after it as the indented body, so the term
    // must be a single line. It arrives as roff already; the description is plain and is escaped
    // here.
    out << ".TP\n" << term << "\n" << roff(description) << "\n";
}

using Options = std::vector<const CLI::Option*>;

void writeHeading(std::ostream& out) {
    // The empty third argument is the date, so the page does not depend on the day it is built.
    out << ".TH CORVANE\\-CLI 1 \"\" \"corvane\\-cli " << roff(CORVANE_VERSION)
        << "\" \"User Commands\"\n"
        // Option names and values stay whole at the end of a line.
        << ".nh\n.ad l\n"
        << ".SH NAME\n"
        << "corvane\\-cli \\- convert a C64 tune into Atari 2600 tone tables\n";
}

void writeSynopsis(std::ostream& out, const Options& options) {
    out << ".SH SYNOPSIS\n" << bold("corvane-cli") << " [" << italic("OPTIONS") << "]";
    for (const CLI::Option* option : options) {
        if (!option->get_positional()) continue;
        out << " " << italic(argumentName(*option))
            << (option->get_items_expected_max() > 1 ? " ..." : "");
    }
    out << "\n";
}

void writeDescription(std::ostream& out, const CLI::App& app) {
    // CORVANE_PLAYER_DIR must be a string literal, since it is joined to "/player.asm" at compile
    // time.
    out << ".SH DESCRIPTION\n"
        << roff(app.get_description()) << "\n"
        << ".PP\n"
        << "It plays the tune's own 6502 code on an emulated C64, follows the three SID "
           "voices and picks the nearest of the 256 tones of the TIA's two channels. The "
           "Atari 2600 player that plays the include file is installed as "
        << italic(CORVANE_PLAYER_DIR "/player.asm") << ", with the tone names in "
        << italic("tones.h") << " and the register names in " << italic("vcs.h")
        << ": put the three beside "
        << italic("tsmsong.h")
        // One command, not broken across lines.
        << " and assemble with \\fBdasm\\ player.asm\\ \\-f3\\ \\-ocart.bin\\fR.\n";
}

void writeOptions(std::ostream& out, const Options& options,
                  const std::vector<std::string>& notes) {
    out << ".SH ARGUMENTS\n";
    // Two passes over one list put arguments before options and keep the app's order within each
    // group.
    for (const CLI::Option* option : options) {
        if (option->get_positional()) {
            writeEntry(out, italic(argumentName(*option)), option->get_description());
        }
    }
    out << ".SH OPTIONS\n";
    for (const CLI::Option* option : options) {
        if (!option->get_positional()) {
            writeEntry(out, optionTerm(*option), option->get_description());
        }
    }
    // No new section starts here, so the notes close OPTIONS; .PP also ends the indent left by the
    // last .TP.
    for (const std::string& note : notes) out << ".PP\n" << roff(note) << "\n";
}

void writeExitStatus(std::ostream& out) {
    out << ".SH EXIT STATUS\n";
    writeEntry(out, bold("0"),
               "The outputs were written (or the help, the version or --info printed).");
    writeEntry(out, bold("1"),
               "A tune could not be read, run or converted, an output could not be written, or a "
               "warning came with --strict. What that tune would have written is left on disk as "
               "it was; with --out-dir the other tunes are still converted.");
    writeEntry(out, bold("2"),
               "The command line is wrong: an unknown option, a bad value, or options that do "
               "not go together.");
    writeEntry(out, bold("128+N"),
               "Stopped by signal N (an interrupt, SIGTERM or SIGHUP): the files half written "
               "are removed, those already there kept. With --out-dir no tune starts another "
               "write, and each tune's folder is whole or as it was.");
}

void writeExamples(std::ostream& out, const std::vector<std::string>& examples) {
    out << ".SH EXAMPLES\n";
    for (const std::string& example : examples) {
        // .nf keeps the command on its own line instead of filling it into a paragraph. Each
        // example undoes its indent and fill mode, so nothing carries over to the next section.
        out << ".PP\n.nf\n.RS\n" << roff(example) << "\n.RE\n.fi\n";
    }
}

// The help's footer: notes, then "Examples:" and one command a line.
struct Footer {
    std::vector<std::string> notes;
    std::vector<std::string> examples;
};

Footer splitFooter(const std::string& footer) {
    Footer parts;
    bool inExamples = false;
    for (const std::string& line : lines(footer)) {
        // The marker line itself is stored nowhere, and nothing switches back to notes after it.
        if (trimmed(line) == "Examples:") {
            inExamples = true;
        } else if (!trimmed(line).empty()) {
            (inExamples ? parts.examples : parts.notes).push_back(trimmed(line));
        }
    }
    return parts;
}

}  // namespace

void writeManPage(const CLI::App& app, std::ostream& out) {
    // The pointers refer to options owned by the app and are used only during this call.
    const Options options =
        app.get_options([](const CLI::Option* option) { return visible(*option); });
    const Footer footer = splitFooter(app.get_footer());
    // The .TH line has to come before any section, because it sets up the page for the man macros.
    writeHeading(out);
    writeSynopsis(out, options);
    writeDescription(out, app);
    writeOptions(out, options, footer.notes);
    writeExitStatus(out);
    writeExamples(out, footer.examples);
    out << ".SH SEE ALSO\n" << bold("corvane") << "(1), " << bold("dasm") << "(1)\n";
}

}  // namespace corvane
