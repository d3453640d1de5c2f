// The choices a musician makes about a run, one row each: which songs,
// how finely they are sampled, how the voices are arranged and shifted,
// which tempo the song keeps, which C64 plays it and how long the
// TIATracker module runs. A row says its name (the option is "--" and the
// name; the dialog's caption is its label), what it takes (names read from
// its own table, a number with its range, seconds, or a word), its
// default, its one line of help, and the one parser both front ends call,
// which applies the value to the run. The command line's definitions, its
// --help and manual page, the dialog's Options and both front ends'
// refusals are read from these rows, so a limit is written once, in the
// row's words, and a new choice is its own file plus one row here.
//
//   ChosenRun run;
//   const OptionRow& row = *findOption("transpose");
//   if (!row.apply("-2.5", Offer::CommandLine, run)) return Error{usageRefusal(row, "-2.5")};
//   // run.request.transposition is -2.5 semitones now
//
// The outputs are a table of their own (output/output_table.h): each is a
// file to write, not a setting of the run; and a machine's settings are the
// machine's row's (machines/machine_table.h).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/table_row.h"
#include "conversion/conversion_run.h"
#include "emulation/subtune_choice.h"
#include "machines/machine_table.h"

namespace corvane {

// What the options choose: the request for one conversion, the songs of a
// tune to convert, and the machine that plays them.
struct ChosenRun {
    ConversionRequest request;
    SubtuneChoice subtunes;
    const MachineChoice* machine = &machineChoices().front();
};

// Which front end asks: the command line offers words the dialog does not
// (`start` and `all` songs need a folder of their own per song).
enum class Offer { CommandLine, Dialog };

enum class OptionTakes {
    Names,    // one of the names of a table's rows
    Number,   // a number within a range (or a word beside it)
    Seconds,  // seconds within a range (or a word beside it)
};

// Where a front end puts a row, so that each keeps its own order:
// the command line's groups, and the dialog's place for it.
enum class CliGroup {
    Songs,    // after the tune: which songs, how finely
    Making,   // after the outputs: how the song is made
    Machine,  // after the run's own flags: what plays the tune
};

struct DialogPlace {
    // 0: the dialog's own template control (the subtune field, the
    // resolution buttons); otherwise the row's place among its Options,
    // those from kAfterOutputs on below the output check boxes.
    int order = 0;
    std::string_view object;       // the control's name, "transposition"
    std::string_view unit;         // after a typed field, "semitones, or auto"
    std::string_view placeholder;  // an empty field's grey text
    int width = 0;                 // of a typed field, in dialog units
};
inline constexpr int kAfterOutputs = 100;

// A row of the table a list is read from, as a list shows it.
struct NamedChoice {
    std::string_view name;
    std::string_view description;
};

struct OptionRow {
    std::string_view name;   // "transpose": the option --transpose
    std::string_view label;  // "&Transposition": the dialog's caption, & before its key
    OptionTakes takes = OptionTakes::Names;
    // What the run takes unless told, as typed; "" for a row of names (the
    // first of them) and for a row that by default does without.
    std::string_view defaultText;
    CliGroup group = CliGroup::Making;
    DialogPlace dialog;
    // "N|auto": what the command line's help shows it takes.
    std::string (*typeName)() = nullptr;
    // The command line's one line of help, with its range and example.
    std::string (*help)() = nullptr;
    // The dialog's tooltip for a typed field ("" for a list, whose tooltip
    // is the chosen row's description).
    std::string (*tip)() = nullptr;
    // For a row of names: the table's rows, the default first.
    std::vector<NamedChoice> (*names)() = nullptr;
    // What it takes, each in a message's words: "a song number from 1 to
    // 256", "start", "all"; for the dialog those it offers.
    std::vector<std::string> (*accepted)(Offer offer) = nullptr;
    // Parses `text` and applies it to `run`; false, leaving `run` as it
    // was, for a text the row does not take.
    bool (*apply)(std::string_view text, Offer offer, ChosenRun& run) = nullptr;
    // For a row that sets only the TIATracker module: what of it it sets
    // ("length"), so a run that asks for no module is told; "" otherwise.
    std::string_view moduleSetting;
};

// The rows a front end places by name: the dialog's template controls, and
// the machine, which its own settings follow.
inline constexpr std::string_view kSubtuneOption = "subtune";
inline constexpr std::string_view kResolutionOption = "resolution";
inline constexpr std::string_view kMachineOption = "machine";

// The rows, in the order of the command line's help.
std::span<const OptionRow> optionRows();

// The row of that name, or nullptr.
const OptionRow* findOption(std::string_view name);

// "1", "rotate", "": the default as typed.
std::string defaultOf(const OptionRow& row);

// The label without its key mark: "Module length".
std::string plainLabel(const OptionRow& row);

// "--transpose takes a number of semitones from -24 to 24 or auto, not "25"".
std::string usageRefusal(const OptionRow& row, std::string_view typed);

// "Transposition "25" is neither a number of semitones from -24 to 24 nor auto."
std::string dialogRefusal(const OptionRow& row, std::string_view typed);

// A table's rows as help shows them: "rotate|audible", and "rotate
// (default): ...; audible: ..." with each row's description.
template <typename Rows>
std::string rowNamesJoined(const Rows& rows, const char* separator) {
    std::string joined;
    for (const auto& row : rows)
        joined += (joined.empty() ? "" : separator) + std::string(rowOf(row).name);
    return joined;
}
template <typename Rows>
std::string rowDescriptions(const Rows& rows) {
    std::string text;
    for (const auto& row : rows) {
        text += (text.empty() ? "" : "; ") + std::string(rowOf(row).name) +
                (&rowOf(row) == &rowOf(*std::begin(rows)) ? " (default)" : "") + ": " +
                std::string(rowOf(row).description);
    }
    return text;
}

}  // namespace corvane
