/*
 * Turns a command line into one tune conversion or a batch of them, and gives back the exit
 * status. The parser fills Options with text as typed; planRun checks how the options go together
 * and yields a Plan, or a message that ends the run with status 2. From the Plan either
 * runCollection fills a job for runBatch, or runSingle reads, converts, writes and reports one
 * tune. Options must be defined before the parse and parsed before planRun, which asks the parser
 * which were given. Typed text is tied to its table row by index alone, so vectors and tables must
 * keep one order.
 */
#include "cli/cli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch.h"
#include "cli/error_line.h"
#include "cli/man_page.h"
#include "cli/progress_bar.h"
#include "cli/remedy_words.h"
#include "cli/signal_cleanup.h"
#include "common/table_row.h"
#include "common/text.h"
#include "common/working_folder.h"
#include "conversion/conversion_run.h"
#include "emulation/psid_header.h"
#include "emulation/subtune_choice.h"
#include "emulation/tune_file.h"
#include "machines/auto_machine.h"
#include "machines/machine_table.h"
#include "options/option_table.h"
#include "output/file_output.h"
#include "output/output_table.h"
#include "output/song_include.h"
#include "output/written_run.h"

#ifndef CORVANE_VERSION
// Stands in when the build defines no version, so that --version still has text to print.
#define CORVANE_VERSION "unknown"
#endif

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Compared with a PATH exactly as typed; "./-" is therefore an ordinary file name.
constexpr const char* kStandardOutput = "-";

// The parser writes straight into these members through references taken in defineOptions. The
// vectors get their full size here because growing one after that would leave the parser holding
// references to freed elements.
struct Options {
    std::vector<std::string> tunes;
    // As typed, one per row of the options table.
    std::vector<std::string> typed = std::vector<std::string>(optionRows().size());
    // Filled in before the parse, so its content does not tell whether -o was given; planRun asks
    // the parser's count for that.
    std::string output = kSongIncludeName;
    // One PATH per further output, in the table's order ("" when not named).
    std::vector<std::string> further = std::vector<std::string>(furtherOutputs().size());
    bool strict = false;
    bool info = false;
    std::string outDir;
    // 0 stands for "not given", which is why planRun refuses a typed 0 instead of passing it on.
    unsigned jobs = 0;
    std::string summary;
    // One PATH per machine setting, in machineSettings()'s order.
    std::vector<std::string> settings = std::vector<std::string>(machineSettings().size());
};

// ", arrangement audible, auto-transposed -2.5 semitones": what the run did beyond
// the classic rotate in the tune's own key at the 2600's tempo.
std::string arrangementNote(const ConversionRequest& request, const Conversion& c) {
    std::string note;
    // The table's first entry is the default and goes unmentioned. The entries are compared as
    // pointers, so the request has to point at the table's own entry, not at a copy; the tempo
    // below works the same way.
    if (request.arrangement != kArrangements.front()) {
        note += ", arrangement " + std::string(request.arrangement->name);
    }
    if (request.tempo != kTempos.front()) note += ", tempo " + std::string(request.tempo->name);
    // The singular is for a shift of exactly 1 either way: -1 gives "semitone", while -2.5 and 0
    // give "semitones".
    const std::string semitones = shortNumber(c.semitones, true) +
                                  (std::fabs(c.semitones) == 1.0 ? " semitone" : " semitones");
    // An automatic choice is reported even when it comes to 0, since the user asked for a search
    // and should learn its result. A fixed shift of 0 changes nothing and adds no text.
    if (request.transposition.automatic) {
        note += c.semitones == 0.0 ? ", auto-transposed by 0: no shift fits better"
                                   : ", auto-transposed " + semitones;
    } else if (c.semitones != 0.0) {
        note += ", transposed " + semitones;
    }
    return note;
}

// "fit: 87 % of audible steps kept, mean error 14 cents"
std::string fitText(const SongFit& fit) {
    // With no audible step there is nothing for a share or a mean to describe, so neither figure
    // is printed.
    if (fit.audibleSteps == 0) return "fit: no voice heard";
    // Rounded down: "100 %" only when every audible step is kept.
    const int kept = static_cast<int>(std::floor(fit.keptShare * 100.0));
    // Rounded before the singular is chosen, so the word agrees with the printed number: a mean of
    // 0.6 prints as "1 cent".
    const long cents = std::lround(fit.meanCentsError);
    return "fit: " + std::to_string(kept) + " % of audible steps kept, mean error " +
           std::to_string(cents) + (cents == 1 ? " cent" : " cents");
}

// The settings of the chosen machine named on the command line, read and
// checked.
Result<MachineSettings> readSettings(const MachineChoice& machine, const Options& options) {
    MachineSettings settings;
    const std::vector<const MachineSetting*> every = machineSettings();
    // The index ties the typed PATH to its setting, as in defineOptions. Each reader adds its part
    // to the same settings object, and the first failure ends the loop, so a caller gets either
    // settings read in full or an error.
    for (std::size_t i = 0; i < every.size(); ++i) {
        // An empty PATH counts as not named. A setting the chosen machine does not take was
        // already refused in planRun if it was typed.
        if (options.settings[i].empty() || !machine.takes(*every[i])) continue;
        if (Status read = every[i]->read(options.settings[i], settings); !read) return read.error();
    }
    return settings;
}

// The machines that take a setting, in the table's order.
std::vector<std::string_view> machineNamesTaking(const MachineSetting& setting) {
    std::vector<std::string_view> names;
    for (const MachineChoice& row : machineChoices()) {
        if (row.takes(setting)) names.push_back(row.name);
    }
    return names;
}

// "c64 (or auto)": the machines that take a setting.
std::string machinesTaking(const MachineSetting& setting) {
    const std::vector<std::string_view> names = machineNamesTaking(setting);
    // Also keeps front() below from being called on an empty list.
    if (names.empty()) return "";
    std::string text(names.front());
    // The first machine in the table is the one to recommend; the others follow in brackets. A
    // single name stands alone, without brackets.
    if (names.size() > 1) {
        text += " (or " +
                alternatives(std::vector<std::string_view>(names.begin() + 1, names.end())) + ")";
    }
    return text;
}

// One output of the run: what it is and where it goes.
struct Wanted {
    // Not owned: it points at an entry of the output tables, which has to outlive the plan.
    const OutputChoice* output;
    std::string path;
};

// Status 2 marks a command that was refused, apart from the 1 that errorLine returns for a run
// that failed. The message may quote arguments as typed, hence the escaping.
int usageError(std::ostream& err, const std::string& message) {
    err << "corvane-cli: " << escapeControls(message) << " (see corvane-cli --help)\n";
    return 2;
}

// Two names for one file (after resolving "..", "." and symlinks) would
// leave only the last output in it.
std::filesystem::path identity(const std::string& path) {
    std::error_code ignored;
    // Made absolute first, so that "a.h" and "/work/a.h" compare equal when the working folder is
    // /work.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    // The weak form accepts a path whose last parts do not exist yet, which is usual for an
    // output. On an error it gives an empty path, and the absolute one is used instead, so a
    // failure here does not stop the run.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ignored);
    return (resolved.empty() ? absolute : resolved).lexically_normal();
}

// `from "Commando" by Rob Hubbard, song 1 of 19`
std::string tuneDescription(const Conversion& c, const std::string& path) {
    const PsidHeader& h = c.header;
    // A tune without a title is named by its path. Nothing is escaped here; successLine escapes
    // the whole text, header strings included.
    std::string text = "from \"" + (h.title.empty() ? path : h.title) + "\"";
    if (!h.author.empty()) text += " by " + h.author;
    text += ", song " + std::to_string(c.subtune);
    // A count of 0 leaves out the "of" part, so the text does not read "song 1 of 0".
    if (h.songs > 0) text += " of " + std::to_string(h.songs);
    return text;
}

// Puts the header's speed bits into words. With 3 songs and a speed of 5, bits 0 and 2 are set and
// the result is "CIA timer for song 1, 3; the others by the video frame".
std::string flagList(std::uint32_t speed, int songs) {
    // Bit n: song n + 1 runs from the CIA timer; songs past 32 share bit 31.
    const auto ciaTimed = [speed](int song) {
        // The cap at 32 keeps the shift within 0 to 31; shifting a 32-bit value by 32 or more is
        // undefined. Songs count from 1, so the lowest shift is 0.
        return (speed >> (std::min(song, 32) - 1) & 1) != 0;
    };
    std::string cia;
    int timed = 0;
    for (int song = 1; song <= songs; ++song) {
        if (!ciaTimed(song)) continue;
        ++timed;
        // Counting goes on past song 31 but listing stops there: songs from 32 up share one bit
        // and are added as one range after the loop.
        if (song < 32) cia += (cia.empty() ? "" : ", ") + std::to_string(song);
    }
    // With 40 songs and bits 0 and 31 set, the list reads "1, 32 to 40"; with exactly 32 songs it
    // ends in a plain "32".
    if (songs >= 32 && ciaTimed(32)) {
        cia += (cia.empty() ? "" : ", ") +
               (songs == 32 ? std::string("32") : "32 to " + std::to_string(songs));
    }
    // Tested before the comparison with songs, so that a count of 0 songs, where both numbers are
    // 0, is not reported as CIA timed.
    if (timed == 0) return "every song timed by the video frame";
    if (timed == songs) return songs == 1 ? "CIA timer" : "CIA timer for every song";
    return "CIA timer for song " + cia + "; the others by the video frame";
}

// Answers --info from the file and its header alone: no machine is made and no conversion runs. A
// file that cannot be read or parsed gives one error line and status 1.
int printInfo(const std::string& path, std::ostream& out, std::ostream& err) {
    Result<TuneFile> file = readTuneFile(path);
    if (!file) return errorLine(err, file.message());
    Result<PsidHeader> header = parsePsidHeader(file.value().bytes, path);
    if (!header) return errorLine(err, header.message());
    const PsidHeader& h = header.value();
    // For an address where 0 has a meaning of its own: the reader sees "$0000" together with what
    // it stands for.
    const auto address = [](std::uint16_t a, const char* zeroMeans) {
        return a == 0 ? std::string("$0000 (") + zeroMeans + ")" : hexAddress(a);
    };
    // A load address of 0 in the header: the data's first two bytes hold it,
    // low byte first.
    std::string load = hexAddress(h.load);
    if (h.load == 0) {
        const std::vector<std::uint8_t>& bytes = file.value().bytes;
        // Testing the second byte's index covers the first as well. Bytes 00 10 give $1000: the
        // second is shifted up by 8 and joined to the first. The shift works in int, hence the
        // cast back to 16 bits.
        load = h.dataOffset + 1u < bytes.size()
                   ? hexAddress(static_cast<std::uint16_t>(bytes[h.dataOffset] |
                                                           bytes[h.dataOffset + 1u] << 8)) +
                         " (from the data's first two bytes; the header says $0000)"
                   : std::string("$0000 (the data's first two bytes are missing)");
    }
    out << "file:       " << escapeControls(path) << "\n"
        << "format:     " << h.magic << " version " << h.version << "\n"
        << "title:      " << escapeControls(h.title) << "\n"
        << "author:     " << escapeControls(h.author) << "\n"
        << "released:   " << escapeControls(h.released) << "\n"
        << "songs:      " << h.songs << " (start song " << h.startSong << ")\n"
        << "clock:      " << videoClockName(h.clock) << "\n"
        << "SID model:  " << sidModelName(h.sidModel) << "\n"
        << "load:       " << load << "\n"
        << "init:       " << hexAddress(h.init) << "\n"
        << "play:       " << address(h.play, "installed by init") << "\n"
        << "speed:      " << flagList(h.speed, h.songs) << "\n";
    // The first chip's address is fixed, so this line appears only when there are others to list.
    // The third address is added only when it is not 0.
    if (h.sidChips() > 1) {
        out << "SIDs:       $D400, " << hexAddress(h.secondSid)
            << (h.thirdSid != 0 ? " and " + hexAddress(h.thirdSid) : std::string()) << "\n";
    }
    // The flush comes before the test because a write error, such as a full disk, may show only
    // once the buffered text is pushed out.
    out << std::flush;
    if (!out) return errorLine(err, "cannot write to standard output");
    return 0;
}

// The options table's rows of one group, each as its row says.
void defineRows(CLI::App& app, Options& options, CliGroup group) {
    const std::span<const OptionRow> rows = optionRows();
    // Runs over the whole table and skips other groups, so that i is the row's place in the full
    // table. Numbering within the group would tie an option to another row's text.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].group != group) continue;
        // The default is put in place before the parse, so an option left out still has text for
        // planRun to parse by the row's rule.
        options.typed[i] = defaultOf(rows[i]);
        app.add_option("--" + std::string(rows[i].name), options.typed[i], rows[i].help())
            ->type_name(rows[i].typeName());
    }
}

// Takes references into options, which must therefore stay alive and in place until the parse is
// done. Much of the help is built from the tables, so a new row in one shows up here without a
// change to this function.
void defineOptions(CLI::App& app, Options& options) {
    app.set_version_flag("--version", std::string("corvane-cli ") + CORVANE_VERSION);
    app.add_option("tune", options.tunes,
                   "The tune to convert, e.g. examples/corvane-demo.sid; with --out-dir, any "
                   "number of tunes and folders (searched for .sid files)")
        ->required()
        ->type_name("TUNE.sid");
    defineRows(app, options, CliGroup::Songs);
    app.add_option("-o,--output", options.output,
                   "Where to write the include file (default tsmsong.h, unless other outputs "
                   "are named), e.g. -o songs/tsmsong.h")
        ->type_name("PATH");
    // With --out-dir these take no PATH: each tune's folder gets its own.
    for (std::size_t i = 0; i < furtherOutputs().size(); ++i) {
        const OutputChoice& row = furtherOutputs()[i];
        // The PATH may be left out, so a bare --csv works with --out-dir; planRun refuses the bare
        // form in a single run. The price is that a bare option placed before a tune takes that
        // tune as its PATH, which is why planRun's message advises putting it after the tunes.
        app.add_option("--" + std::string(row.name), options.further[i],
                       "Also write " + std::string(row.description) + ", e.g. --" +
                           std::string(row.name) + " " + std::string(row.example))
            ->type_name("PATH")
            ->expected(0, 1);
    }
    defineRows(app, options, CliGroup::Making);
    app.add_flag("--strict", options.strict,
                 "Treat any warning as an error: write nothing and exit 1, e.g. --strict");
    app.add_flag("--info", options.info,
                 "Print what the tune's header says about it and write nothing, e.g. --info");
    // Two lists built in one pass, so that the file names and the flags that ask for them stand in
    // the same order in the help text.
    std::string files;
    std::string flags;
    for (const OutputChoice& row : furtherOutputs()) {
        files += (files.empty() ? "" : ", ") + std::string(row.batchFile);
        flags += (flags.empty() ? "--" : ", --") + std::string(row.name);
    }
    app.add_option("--out-dir", options.outDir,
                   "Convert every tune named into a folder of its own under DIR (" +
                       std::string(kSongIncludeName) + ", and " + files + " with " + flags +
                       "), e.g. --out-dir converted")
        ->type_name("DIR");
    app.add_option("-j,--jobs", options.jobs,
                   "With --out-dir: tunes converted at once (default: one per core), e.g. -j 4")
        ->type_name("N");
    app.add_option("--summary", options.summary,
                   "With --out-dir: also write the summary table as CSV, e.g. --summary fit.csv")
        ->type_name("PATH");
    defineRows(app, options, CliGroup::Machine);
    // With --machine c64: its ROM images; each machine's settings as its row says.
    const std::vector<const MachineSetting*> settings = machineSettings();
    for (std::size_t i = 0; i < settings.size(); ++i) {
        const MachineSetting& setting = *settings[i];
        // The help names the first machine in the table that takes the setting, the same one
        // machinesTaking puts first in planRun's refusal.
        const std::vector<std::string_view> taking = machineNamesTaking(setting);
        app.add_option("--" + std::string(setting.name), options.settings[i],
                       "With --machine " + std::string(taking.empty() ? "" : taking.front()) +
                           ": " + setting.help() + ", e.g. --" + std::string(setting.name) + " " +
                           std::string(setting.example))
            ->type_name("PATH");
    }
    app.footer(
        "A PATH of - means standard output (one output at most).\n"
        "Examples:\n"
        "  corvane-cli tune.sid\n"
        "  corvane-cli tune.sid --subtune 3 --resolution 1:2 -o tsmsong.h --csv steps.csv\n"
        "  corvane-cli tune.sid --wav preview.wav --rom song.bin\n"
        "  corvane-cli tune.sid --arrange audible --transpose auto --wav preview.wav\n"
        "  corvane-cli tune.sid --info\n"
        "  corvane-cli tune.sid --machine c64 --resolution 1:4\n"
        "  corvane-cli tune.sid --arrange audible --ttt song.ttt --ttt-wav module.wav --length "
        "loop\n"
        "  corvane-cli tunes/ more.sid --out-dir converted --csv --wav -j 4");
}

// Edits (insert, delete, replace a letter) between two option names.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // One row of the usual distance table is enough: row[j] is the number of edits from the part
    // of a read so far to the first j letters of b. At the start nothing of a is read, so reaching
    // j letters takes j inserts.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous row's value one column to the left, which the single row has already
        // overwritten by the time it is needed.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // The smallest of a delete, an insert and a replace, the last costing nothing when the
            // letters match. "--arange" and "--arrange" come out at 1, for the one inserted r.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// "unknown option --arange; did you mean --arrange?" for the first word
// that looks like an option and is none, when one option is close to it.
std::optional<std::string> misspeltOption(const CLI::App& app, int argc, const char* const* argv) {
    std::vector<std::string> known;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames()) known.push_back("--" + name);
    }
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        // By convention a lone "--" ends the options, so the words after it are not checked.
        if (word == "--") break;
        if (word.rfind("--", 0) != 0) continue;
        // Cuts off a value attached with "=": "--csv=a.csv" is looked up as "--csv". Without "="
        // the whole word stays.
        word = word.substr(0, word.find('='));
        if (std::find(known.begin(), known.end(), word) != known.end()) continue;
        std::vector<std::string> close;
        for (const std::string& name : known) {
            // Two edits still count as a slip of the fingers; a word further off gets no
            // suggestion.
            if (editDistance(word, name) <= 2) close.push_back(name);
        }
        std::string message = "unknown option " + word;
        // With two or more names equally within reach, picking one would be a guess, so the
        // message then names only the unknown word.
        if (close.size() == 1) message += "; did you mean " + close.front() + "?";
        return message;
    }
    return std::nullopt;
}

// The parser's own messages in the program's words: "--length is given
// more than once; give it once" for "--length: At Most 1 required but
// received 2". A message of a shape not known here is passed on.
std::string plainParseError(const std::string& said) {
    // Gives what follows the marker, or nothing when the marker is absent, so a test and its
    // extraction are one step.
    const auto after = [&said](std::string_view marker) -> std::optional<std::string> {
        const std::size_t at = said.find(marker);
        if (at == std::string::npos) return std::nullopt;
        return said.substr(at + marker.size());
    };
    // For a message without a colon this is the whole text; the branches that use it look for
    // shapes that start with the option's name and a colon.
    const std::string name = said.substr(0, said.find(':'));
    if (said.find(": At Most ") != std::string::npos) {
        return name + " is given more than once; give it once";
    }
    if (said.find(" required ") != std::string::npos && said.ends_with(" missing")) {
        // 10 is the length of " required " and 8 that of " missing". "--output: 1 required PATH
        // missing" leaves "PATH missing", then "PATH", and becomes "--output needs a PATH". The
        // numbers must change with the texts they measure.
        const std::string type = said.substr(said.find(" required ") + 10);
        return name + " needs a " + type.substr(0, type.size() - 8);
    }
    if (std::optional<std::string> conversion = after("Could not convert: ")) {
        // The rest has the shape "--jobs = x", split at the first " = ", three characters long.
        // Without that separator the message falls through to the tests below.
        const std::size_t equals = conversion->find(" = ");
        if (equals != std::string::npos) {
            const std::string option = conversion->substr(0, equals);
            const std::string value = conversion->substr(equals + 3);
            if (option == "--jobs") {
                return "--jobs takes a whole number of tunes at once from 1, not \"" + value + "\"";
            }
            return option + " does not take \"" + value + "\"";
        }
    }
    if (said == "tune is required") {
        return "no tune named: give the TUNE.sid to convert, e.g. corvane-cli tune.sid";
    }
    // The parser words one stray argument and several differently, so both forms are tried.
    for (const std::string_view marker : {"The following argument was not expected: ",
                                          "The following arguments were not expected: "}) {
        if (std::optional<std::string> extra = after(marker)) {
            return "\"" + *extra + "\" is neither a tune nor the value of an option";
        }
    }
    return said;
}

// What the options ask for, checked: one conversion, or a batch.
struct Plan {
    // In a batch this path is not used, as runCollection clears it and passes the list of tunes.
    ConversionRequest request;
    SubtuneChoice subtunes;
    // Points at a machine table entry and is not owned; null until planRun copies the machine
    // chosen by the option rows.
    const MachineChoice* machine = nullptr;
    bool batch = false;
    std::vector<Wanted> wanted;  // a single run's outputs
    std::vector<const OutputChoice*> batchOutputs;
};

// A usage error's message, or the plan.
Result<Plan> planRun(const CLI::App& app, const Options& options) {
    Plan plan;
    // The length and the budget are the module's: they need an output made
    // from the module.
    std::vector<std::string> moduleOutputs;
    bool moduleAsked = false;
    // What counts is that the option was given, not that it has a PATH: with --out-dir a bare one
    // is enough to ask for the module.
    for (const OutputChoice& o : furtherOutputs()) {
        if (!o.module) continue;
        moduleOutputs.push_back("--" + std::string(o.name));
        moduleAsked = moduleAsked || app.count(moduleOutputs.back()) > 0;
    }
    for (const OptionRow& row : optionRows()) {
        const std::string option = "--" + std::string(row.name);
        if (!row.moduleSetting.empty() && app.count(option) > 0 && !moduleAsked) {
            const std::vector<std::string_view> names(moduleOutputs.begin(), moduleOutputs.end());
            return Error{option + " sets the TIATracker module's " +
                         std::string(row.moduleSetting) + ": it needs " + alternatives(names)};
        }
    }
    // Each row given, or with a default, parsed by its own rule.
    ChosenRun chosen;
    const std::span<const OptionRow> rows = optionRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Only an option neither given nor provided with a default is skipped. One typed with an
        // empty value still goes to its row's rule, which can refuse it.
        if (app.count("--" + std::string(rows[i].name)) == 0 && rows[i].defaultText.empty()) {
            continue;
        }
        // Each row puts its result into the shared chosen object, from which the plan is filled
        // after the loop.
        if (!rows[i].apply(options.typed[i], Offer::CommandLine, chosen)) {
            return Error{usageRefusal(rows[i], options.typed[i])};
        }
    }
    plan.machine = chosen.machine;
    plan.subtunes = chosen.subtunes;
    plan.request = chosen.request;
    // There is a first tune here because the parser requires at least one.
    plan.request.path = options.tunes.front();
    // Goes by whether the option was given, not by its text, so that --out-dir with an empty name
    // is refused below and not taken for a single run.
    plan.batch = app.count("--out-dir") > 0;
    if (plan.batch && options.outDir.empty()) {
        return Error{"--out-dir needs the name of a folder; an empty name is none"};
    }
    if (app.count("--jobs") > 0 && options.jobs == 0) {
        return Error{
            "--jobs 0 would convert no tune at once; give 1 or more, or leave it out for one per "
            "core"};
    }
    if (!plan.batch && plan.subtunes.kind == SubtuneChoice::Kind::All) {
        return Error{
            "--subtune all writes each song into a folder of its own: add --out-dir DIR to say "
            "where"};
    }
    const auto further = furtherOutputs();
    if (!plan.batch) {
        if (options.tunes.size() > 1) {
            return Error{"several tunes need --out-dir, a folder to put them in"};
        }
        for (const char* name : {"--jobs", "--summary"}) {
            if (app.count(name) > 0) return Error{std::string(name) + " needs --out-dir"};
        }
        // Without a folder for the outputs, a bare option has nowhere to write. The test needs the
        // parser's count, since an empty text alone also describes an option that was not given.
        for (std::size_t i = 0; i < further.size(); ++i) {
            const std::string option = "--" + std::string(further[i].name);
            if (app.count(option) > 0 && options.further[i].empty()) {
                return Error{option + " needs a PATH (or --out-dir)"};
            }
        }
    }
    for (const MachineSetting* setting : machineSettings()) {
        const std::string name = "--" + std::string(setting->name);
        if (app.count(name) > 0 && !plan.machine->takes(*setting)) {
            return Error{name + " needs --machine " + machinesTaking(*setting)};
        }
    }
    if (options.info && options.tunes.size() > 1) return Error{"--info takes one tune"};
    if (plan.batch) {
        if (app.count("--output") > 0) {
            return Error{
                "with --out-dir each tune's include file is DIR/NAME/tsmsong.h; -o names no file "
                "there"};
        }
        for (std::size_t i = 0; i < further.size(); ++i) {
            const std::string option = "--" + std::string(further[i].name);
            // Text here can only have come from a PATH, as these strings start out empty; the bare
            // form leaves them empty and adds the output to the batch.
            if (!options.further[i].empty()) {
                return Error{"with --out-dir, " + option +
                             " takes no PATH (each tune's folder gets its own); put it after the "
                             "tunes"};
            }
            if (app.count(option) > 0) plan.batchOutputs.push_back(&further[i]);
        }
        plan.request.module = needsModule(plan.batchOutputs);
        return plan;
    }
    // The include file is written unless the command names only other
    // outputs: a preview alone should not replace the song.
    bool otherOutputs = false;
    // "tune.sid --wav p.wav" writes only the WAV; adding -o writes the include file too; with
    // neither, the include file goes to its default name.
    for (const std::string& path : options.further) otherOutputs |= !path.empty();
    if (app.count("--output") > 0 || !otherOutputs) {
        plan.wanted.push_back({&includeOutput(), options.output});
    }
    // The include file, if wanted, comes first and the others follow in table order, whatever
    // their order on the command line.
    for (std::size_t i = 0; i < further.size(); ++i) {
        if (!options.further[i].empty()) plan.wanted.push_back({&further[i], options.further[i]});
    }
    std::vector<const OutputChoice*> outputs;
    // The module request is worked out from the outputs this run will make, as the batch branch
    // does from its own list.
    for (const Wanted& w : plan.wanted) outputs.push_back(w.output);
    plan.request.module = needsModule(outputs);
    int toStdout = 0;
    for (std::size_t i = 0; i < plan.wanted.size(); ++i) {
        if (plan.wanted[i].path == kStandardOutput) {
            if (++toStdout > 1) return Error{"only one output can go to standard output"};
            continue;
        }
        // Compares each output with those before it, so each pair is looked at once. Standard
        // output is left out on both sides, because "-" would otherwise be resolved as a file
        // name.
        for (std::size_t j = 0; j < i; ++j) {
            if (plan.wanted[j].path != kStandardOutput &&
                identity(plan.wanted[j].path) == identity(plan.wanted[i].path)) {
                return Error{"two outputs name the same file \"" + plan.wanted[i].path + "\" (\"" +
                             plan.wanted[j].path + "\")"};
            }
        }
    }
    return plan;
}

// Copies the plan and the batch-only options into one job for runBatch, whose status is returned
// as it is.
int runCollection(const Plan& plan, const Options& options, MachineSettings settings,
                  bool progressBar, std::ostream& out, std::ostream& err) {
    BatchJob job;
    job.inputs = options.tunes;
    job.outDir = options.outDir;
    job.request = plan.request;
    // planRun set this to the first tune, which would be wrong for the others; inputs carries the
    // full list instead.
    job.request.path.clear();
    job.subtunes = plan.subtunes;
    job.outputs = plan.batchOutputs;
    job.strict = options.strict;
    job.jobs = options.jobs;
    job.summaryPath = options.summary;
    job.progressBar = progressBar;
    job.machineChosen = plan.machine->name == kAutoMachineName;
    // The factory holds its own settings, moved in, and does not depend on this function's
    // parameter. A call does not use them up, so it can make more than one machine.
    job.makeMachine = [machine = plan.machine, settings = std::move(settings)] {
        return machine->make(settings);
    };
    return runBatch(job, out, err);
}

// "a.h, b.csv and the WAV to standard output"
std::string writtenList(const WrittenRun& run) {
    std::string wrote;
    // Decides how the list ends: with an output still to be named after the files, the last file
    // is not the last item.
    const bool toStdout = run.streamed != nullptr;
    for (std::size_t i = 0; i < run.files.size(); ++i) {
        // Three files alone read "a, b and c"; two files and a stream read "a, b and the WAV to
        // standard output", the last " and " being added below.
        if (i > 0) wrote += i + 1 == run.files.size() && !toStdout ? " and " : ", ";
        wrote += run.files[i].string();
    }
    if (toStdout) {
        wrote += (wrote.empty() ? "" : " and ") + std::string(run.streamed->what) +
                 " to standard output";
    }
    return wrote;
}

// "wrote a.h, b.csv and the WAV to standard output from "Tune" by ... (...); fit: ...",
// made before the write, so that it is out the moment the files are in place.
std::string successLine(const Plan& plan, const WrittenRun& run) {
    // The conversion must already be in run when this is called, as it is at the beforeWriting
    // step.
    const Conversion& result = *run.conversion;
    // `auto` counts in the unit of the machine it chose.
    const MachineChoice* played =
        result.playedOn.chosen() ? findMachine(result.playedOn.machine) : nullptr;
    // Tune texts and file names are escaped, since they come from outside and end up on a
    // terminal. When the run names no machine of its own, the unit is that of the plan's machine.
    std::string line =
        "wrote " +
        escapeControls(writtenList(run) + " " + tuneDescription(result, plan.request.path)) +
        " (resolution " + resolutionName(result.song.mask) + ", " + groupedNumber(result.frames) +
        " " + std::string((played ? played : plan.machine)->recordedUnit) +
        arrangementNote(plan.request, result) + "); " + fitText(result.fit);
    // What outputs add about themselves, each once.
    std::vector<std::string (*)(const Conversion&)> noted;
    for (const Wanted& w : plan.wanted) {
        // Notes are told apart by their function, not by their text: two outputs that share one
        // function call it once.
        if (w.output->note == nullptr ||
            std::find(noted.begin(), noted.end(), w.output->note) != noted.end()) {
            continue;
        }
        noted.push_back(w.output->note);
        const std::string note = w.output->note(result);
        if (!note.empty()) line += "; " + note;
    }
    if (played) line += "; " + escapeControls(playedOnText(result.playedOn));
    return line + "\n";
}

// Runs one tune from reading to report. Each failure returns through errorLine with status 1, and
// the success line is printed only when convertAndWrite reports no failed stage.
int runSingle(const Plan& plan, bool strict, MachineSettings settings, bool progressBar,
              std::ostream& out, std::ostream& err) {
    // A machine that takes seconds shows a terminal that it is working.
    ProgressBar bar(err, "frame");
    if (progressBar && plan.machine->runsRomImages) {
        // The callback keeps a reference to the bar, so the bar is declared before the machine and
        // outlives it.
        settings.progress = [&bar](std::size_t done, std::size_t total) { bar(done, total); };
    }
    Result<TuneFile> tune = readTuneFile(plan.request.path);
    if (!tune) return errorLine(err, tune.message());
    ConversionRequest request = plan.request;
    std::string songWarning;
    // The start song is known only from the header, so the header is parsed here, ahead of the
    // conversion, to put a song number in the request. That is also why the request is a copy: the
    // plan is const.
    if (plan.subtunes.kind == SubtuneChoice::Kind::Start) {
        Result<PsidHeader> header = parsePsidHeader(tune.value().bytes, tune.value().name);
        if (!header) return errorLine(err, withRemedy(header.error()));
        request.subtune = chosenSongs(plan.subtunes, header.value()).front();
        songWarning = songChoiceWarning(plan.subtunes, header.value(), tune.value().name);
        // Comes last in this block because it empties header, which the song choice and its
        // warning still read.
        tune.value().header = std::move(header.value());
    }
    // The outputs as the plan names them, standard output written first;
    // everything the success line says is known before the write, and a
    // signal once the files are in place still says what was written.
    RunWrite ask;
    ask.strict = strict;
    for (const Wanted& w : plan.wanted) {
        // The last value marks the output that goes to the stream set below rather than to a file
        // named "-".
        ask.outputs.push_back({w.output, w.path, w.path == kStandardOutput});
    }
    ask.stream = &out;
    ask.streamName = "standard output";
    std::string line;
    ask.beforeWriting = [&plan, &line](const WrittenRun& planned) -> Status {
        // The text is kept outside the callback, as it can be built only once the conversion is
        // known but is printed only after the write has succeeded.
        line = successLine(plan, planned);
        armWrittenNote("interrupted after writing " + escapeControls(writtenList(planned)) +
                       ", each file complete");
        return success();
    };
    const TiaSoundTable sounds;
    std::unique_ptr<TuneMachine> machine = plan.machine->make(settings);
    const WrittenRun run = convertAndWrite(tune.value(), request, *machine, sounds, ask);
    // Conversion errors and warnings get a remedy added; a failed or stopped write is reported by
    // its message alone. The Strict case reads the first warning, so that stage requires at least
    // one.
    switch (run.failedAt) {
        case RunStage::None: break;
        case RunStage::Strict:
            return errorLine(
                err, withRemedy(run.conversion->warnings.front()) + " (--strict: nothing written)");
        case RunStage::Writing:
        // The note is withdrawn before the error line, so that an interrupt arriving now does not
        // claim that the files were written.
        case RunStage::Stopped: disarmWrittenNote(); return errorLine(err, run.error.message);
        case RunStage::Converting:
        case RunStage::Making: return errorLine(err, withRemedy(run.error));
    }
    // When an output went to standard output, the report goes to the error stream, so that it does
    // not end up inside the data.
    std::ostream& report = run.streamed != nullptr ? err : out;
    // Flushed before the note is disarmed: until the line is out, an interrupt still tells what
    // was written, and after that the note would only repeat it.
    report << line << std::flush;
    disarmWrittenNote();
    // Warnings go to the error stream after the success line and leave the status at 0; with
    // --strict the run would have ended earlier.
    if (!songWarning.empty()) err << "warning: " << escapeControls(songWarning) << "\n";
    for (const Warning& warning : run.conversion->warnings)
        err << "warning: " << escapeControls(withRemedy(warning)) << "\n";
    return 0;
}

}  // namespace

int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    // Declared before the parser, which holds references to its members, and so destroyed after
    // it.
    Options options;
    CLI::App app{
        "Converts a C64 tune (PSID or RSID .sid file) into \"tsmsong.h\", the two tone tables "
        "of an Atari 2600 player.",
        "corvane-cli"};
    defineOptions(app, options);
    // The build writes the manual page from this same definition.
    if (argc == 2 && std::string_view(argv[1]) == "--man") {
        writeManPage(app, out);
        return out ? 0 : 1;
    }
    try {
        // Help and version requests arrive as exceptions too, of types derived from ParseError, so
        // their handlers must come before the general one; otherwise --help would end as a usage
        // error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        // An unknown option is looked for first, whatever the parser complained about, because one
        // misspelt word can show up as a complaint about something else.
        if (std::optional<std::string> misspelt = misspeltOption(app, argc, argv)) {
            return usageError(err, *misspelt);
        }
        return usageError(err, plainParseError(e.what()));
    }
    Result<Plan> planned = planRun(app, options);
    if (!planned) return usageError(err, planned.message());
    const Plan& plan = planned.value();
    // Returns before settings are read or outputs looked at, so --info needs no machine files and
    // writes nothing.
    if (options.info) return printInfo(plan.request.path, out, err);

    // A relative name in a working folder removed since the start would be
    // lost: said as such before any work.
    bool relative =
        plan.batch && (fs::path(options.outDir).is_relative() ||
                       (!options.summary.empty() && fs::path(options.summary).is_relative()));
    for (const Wanted& w : plan.wanted) {
        // "-" would itself count as a relative path, so standard output is left out of the test.
        relative |= w.path != kStandardOutput && fs::path(w.path).is_relative();
    }
    // Asked only when a name depends on it: a run whose outputs are all absolute or on standard
    // output goes ahead without this check.
    if (relative) {
        if (Result<fs::path> working = workingFolder(false); !working) {
            return errorLine(err, working.message() + "; nothing was written");
        }
    }

    Result<MachineSettings> read = readSettings(*plan.machine, options);
    if (!read) return errorLine(err, read.message());
    MachineSettings settings = std::move(read.value());
    // isatty looks at the process's own descriptor, which says nothing about another stream passed
    // in. The address test comes first, so a caller with a stream of its own gets no progress bar.
    const bool progressBar = &err == &std::cerr && ::isatty(STDERR_FILENO);
    if (plan.batch) return runCollection(plan, options, std::move(settings), progressBar, out, err);
    return runSingle(plan, options.strict, std::move(settings), progressBar, out, err);
}

}  // namespace corvane
