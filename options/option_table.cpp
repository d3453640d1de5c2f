/*
 * Describes each conversion option in one row: its name, label, default, help texts, the words for
 * what it accepts, and a function that parses a value and stores it in a ChosenRun. Each option's
 * functions sit in a namespace of their own, and the table ties them together by pointer. A caller
 * finds a row, passes the typed text to apply, and on false words the message with usageRefusal or
 * dialogRefusal, which ask the row's accepted function. So apply must take just what accepted
 * describes, and it leaves the run untouched when it refuses.
 */
#include "options/option_table.h"

#include <cstdint>
#include <optional>

#include "common/text.h"
#include "conversion/arrangement.h"
#include "conversion/tempo.h"
#include "conversion/transposition.h"

namespace corvane {
namespace {

// rowOf evens out the two kinds of table passed here: kArrangements and kTempos hold pointers to
// rows, machineChoices() the rows themselves.
template <typename Rows>
std::vector<NamedChoice> namedChoices(const Rows& rows) {
    std::vector<NamedChoice> named;
    for (const auto& row : rows) named.push_back({rowOf(row).name, rowOf(row).description});
    return named;
}

template <typename Rows>
std::vector<std::string> namesOf(const Rows& rows) {
    std::vector<std::string> names;
    for (const auto& row : rows) names.emplace_back(rowOf(row).name);
    return names;
}

// --subtune: a song of the tune, the one it starts with, or every one.
namespace subtune {
std::string typeName() { return "N|start|all"; }
std::string help() {
    return "Subtune to play, " + songNumberWords() +
           " (default 1); start: the one the tune starts with; all: every song, each into a "
           "folder of its own under --out-dir, e.g. --subtune 2";
}
std::vector<std::string> accepted(Offer offer) {
    // The dialog is told of numbers only; start and all stay with the command line, matching the
    // check in apply.
    if (offer == Offer::Dialog) return {songNumberWords()};
    return {songNumberWords(), "start", "all"};
}
bool apply(std::string_view text, Offer offer, ChosenRun& run) {
    const std::optional<SubtuneChoice> choice = parseSubtuneChoice(text);
    if (!choice) return false;
    // The parser knows nothing of the offer, so a parsed start or all has to be turned away here
    // for the dialog.
    if (offer == Offer::Dialog && choice->kind != SubtuneChoice::Kind::Song) return false;
    run.subtunes = *choice;
    // For start and all this is 0, not a song to play; run.subtunes tells what was asked for, and
    // chosenSongs turns it into numbers from 1.
    run.request.subtune = choice->song;
    return true;
}
}  // namespace subtune

// --resolution: one sample every 1, 2, 4, 8 or 16 frames.
namespace resolution {
std::string typeName() {
    std::string choices;
    // Appended piece by piece: GCC 12 at -O3 takes a "" + string here for
    // an overlapping copy.
    for (ResolutionMask mask : kResolutionMasks) {
        if (!choices.empty()) choices += '|';
        choices += resolutionName(mask);
    }
    return choices;
}
std::string help() {
    std::vector<std::string> frames;
    // A mask is one less than its count of frames: mask 3 means every 4 frames, mask 0 every
    // frame.
    for (ResolutionMask mask : kResolutionMasks) frames.push_back(std::to_string(mask + 1));
    // The views point into frames, which must stay alive and unchanged until alternatives has run.
    const std::vector<std::string_view> words(frames.begin(), frames.end());
    return "One sample every " + alternatives(words) + " frames (default " +
           resolutionName(kResolutionMasks.front()) + "), e.g. --resolution 1:4";
}
std::vector<std::string> accepted(Offer) {
    std::vector<std::string> names;
    for (ResolutionMask mask : kResolutionMasks) names.push_back(resolutionName(mask));
    return names;
}
bool apply(std::string_view text, Offer, ChosenRun& run) {
    for (ResolutionMask mask : kResolutionMasks) {
        // Compared with the same resolutionName that typeName and accepted print, so each name
        // shown is also one that is taken, to the letter.
        if (resolutionName(mask) == text) {
            run.request.mask = mask;
            return true;
        }
    }
    return false;
}
}  // namespace resolution

// --length: how long one pass of the TIATracker module plays.
namespace length {
std::string typeName() { return "SECONDS|loop"; }
std::string help() {
    // The limit comes from a constant, but the 1,791 steps are written out here, in tip and in the
    // option's row, and change together. At PAL's 50 frames a second they last 35.8 seconds, given
    // as 36.
    return "With --ttt or --ttt-wav: how long one pass of the module plays on its console, in "
           "seconds up to " +
           shortNumber(kLongestSongSeconds) +
           " (default: what the include's 1,791 steps hold, 36 seconds of a PAL tune at 1:1), "
           "or loop: up to where the song starts over, its sequences going back there; the "
           "include keeps its 1,791 steps, e.g. --length 120";
}
std::string tip() {
    return "How long one pass of the TIATracker module plays on its console: seconds up to " +
           shortNumber(kLongestSongSeconds) +
           ", or loop (up to where the song starts over); empty, what the include's 1,791 "
           "steps hold";
}
std::vector<std::string> accepted(Offer) {
    return {"seconds from " + shortNumber(kShortestSongSeconds) + " to " +
                shortNumber(kLongestSongSeconds),
            "loop"};
}
bool apply(std::string_view text, Offer, ChosenRun& run) {
    const std::optional<SongLength> length = parseSongLength(text);
    if (!length) return false;
    run.request.length = *length;
    return true;
}
}  // namespace length

// --budget: the most bytes the module may take with its player.
namespace budget {
// Shared by help, tip and accepted, so the bounds read alike in each text. What is enforced is up
// to parseModuleBudget.
std::string range() {
    return groupedNumber(static_cast<std::uint64_t>(kSmallestModuleBudget)) + " to " +
           groupedNumber(static_cast<std::uint64_t>(kLargestModuleBudget));
}
std::string typeName() { return "BYTES|none"; }
std::string help() {
    return "With --ttt or --ttt-wav: the most bytes the module may take in ROM with its player, "
           "from " +
           range() + " (default " + groupedNumber(static_cast<std::uint64_t>(kTrackerSongBudget)) +
           "); a module that would take more takes longer rows where they lose little of the "
           "song; none: the rows that keep the most of it, whatever they take, e.g. --budget none";
}
std::string tip() {
    return "The most bytes the TIATracker module may take in ROM with its player, " + range() +
           ": longer rows where they lose little of the song keep it within; none: the rows "
           "that keep the most of it; empty, " +
           groupedNumber(static_cast<std::uint64_t>(kTrackerSongBudget));
}
std::vector<std::string> accepted(Offer) { return {"bytes from " + range(), "none"}; }
bool apply(std::string_view text, Offer, ChosenRun& run) {
    // "none" is an accepted word, so it too must come back as a number; an empty optional is a
    // refusal.
    const std::optional<int> budget = parseModuleBudget(text);
    if (!budget) return false;
    run.request.moduleBudget = *budget;
    return true;
}
}  // namespace budget

// --arrange: how the three SID voices share the two TIA channels.
namespace arrange {
std::string typeName() { return rowNamesJoined(kArrangements, "|"); }
std::string help() {
    return "How the three SID voices share the two TIA channels: " +
           rowDescriptions(kArrangements) + ", e.g. --arrange " +
           std::string(kArrangements.back()->name);
}
std::vector<NamedChoice> names() { return namedChoices(kArrangements); }
std::vector<std::string> accepted(Offer) { return namesOf(kArrangements); }
bool apply(std::string_view text, Offer, ChosenRun& run) {
    const Arrangement* arrangement = findArrangement(text);
    if (arrangement == nullptr) return false;
    // The request keeps a pointer to the table's row, not a copy, so the row must outlive the run.
    run.request.arrangement = arrangement;
    return true;
}
}  // namespace arrange

// --tempo: which tempo the song keeps.
namespace tempo {
std::string typeName() { return rowNamesJoined(kTempos, "|"); }
std::string help() {
    return "Which tempo the song keeps: " + rowDescriptions(kTempos) + ", e.g. --tempo " +
           std::string(kTempos.back()->name);
}
std::vector<NamedChoice> names() { return namedChoices(kTempos); }
std::vector<std::string> accepted(Offer) { return namesOf(kTempos); }
bool apply(std::string_view text, Offer, ChosenRun& run) {
    const Tempo* tempo = findTempo(text);
    if (tempo == nullptr) return false;
    run.request.tempo = tempo;
    return true;
}
}  // namespace tempo

// --transpose: every pitch shifted, or the best shift looked for.
namespace transpose {
// Both bounds come from one constant, so the range is symmetric around 0.
std::string range() {
    return shortNumber(-kTranspositionLimit) + " to " + shortNumber(kTranspositionLimit);
}
std::string autoRange() {
    return shortNumber(-kAutoTranspositionRange) + " to " +
           shortNumber(kAutoTranspositionRange, true);
}
std::string typeName() { return "N|auto"; }
std::string help() {
    return "Shift every pitch by N semitones, decimals allowed, " + range() +
           " (default 0); auto tries " + autoRange() +
           " in tenths and keeps the best fit, e.g. --transpose -2.5";
}
std::string tip() {
    return "Shift every pitch by this many semitones, " + range() +
           ", decimals allowed; auto tries " + autoRange() + " in tenths and keeps the best fit";
}
std::vector<std::string> accepted(Offer) {
    return {"a number of semitones from " + range(), "auto"};
}
bool apply(std::string_view text, Offer, ChosenRun& run) {
    const std::optional<Transposition> transposition = parseTransposition(text);
    if (!transposition) return false;
    run.request.transposition = *transposition;
    return true;
}
}  // namespace transpose

// --machine: the C64 that plays the tune.
namespace machine {
std::string typeName() { return rowNamesJoined(machineChoices(), "|"); }
std::string help() {
    // The example is the last machine row, auto as the table stands; the first row is the default.
    return "The C64 that plays the tune: " + rowDescriptions(machineChoices()) +
           ", e.g. --machine " + std::string(machineChoices().back().name);
}
std::vector<NamedChoice> names() { return namedChoices(machineChoices()); }
std::vector<std::string> accepted(Offer) { return namesOf(machineChoices()); }
bool apply(std::string_view text, Offer, ChosenRun& run) {
    const MachineChoice* machine = findMachine(text);
    if (machine == nullptr) return false;
    // Stored on the run itself, not in its request. Only the row is chosen here; no machine is
    // built at this point.
    run.machine = machine;
    return true;
}
}  // namespace machine

// Stands in for a tooltip, so that the tip pointer can be called on each row without a null test;
// names, by contrast, may be null.
std::string noTip() { return {}; }

// The values are positional and follow OptionRow's order of fields, so help and tip swapped by
// mistake would still compile. The letter after & in a label is its key in the dialog: S, R, N, U,
// A, E, T and M are taken here, K, B and H by the ROM settings in the machine table. A row with
// names may leave its default empty, and defaultOf then takes the first name.
const OptionRow kOptionRows[] = {
    {kSubtuneOption,
     "&Subtune",
     OptionTakes::Number,
     "1",
     CliGroup::Songs,
     {0, "subtune", "", "", 0},
     subtune::typeName,
     subtune::help,
     noTip,
     nullptr,
     subtune::accepted,
     subtune::apply,
     ""},
    {kResolutionOption,
     "&Resolution",
     OptionTakes::Names,
     "1:1",
     CliGroup::Songs,
     {0, "resolution", "", "", 0},
     resolution::typeName,
     resolution::help,
     noTip,
     nullptr,
     resolution::accepted,
     resolution::apply,
     ""},
    {"length",
     "Module le&ngth",
     OptionTakes::Seconds,
     "",
     CliGroup::Making,
     {kAfterOutputs + 1, "length", "seconds, or loop", "1,791 steps", 48},
     length::typeName,
     length::help,
     length::tip,
     nullptr,
     length::accepted,
     length::apply,
     "length"},
    {"budget",
     "Module b&udget",
     OptionTakes::Number,
     "",
     CliGroup::Making,
     {kAfterOutputs + 2, "budget", "bytes, or none", "1,024", 48},
     budget::typeName,
     budget::help,
     budget::tip,
     nullptr,
     budget::accepted,
     budget::apply,
     "byte budget"},
    {"arrange",
     "&Arrangement",
     OptionTakes::Names,
     "",
     CliGroup::Making,
     {1, "arrangement", "", "", 0},
     arrange::typeName,
     arrange::help,
     noTip,
     arrange::names,
     arrange::accepted,
     arrange::apply,
     ""},
    {"tempo",
     "T&empo",
     OptionTakes::Names,
     "",
     CliGroup::Making,
     {3, "tempo", "", "", 0},
     tempo::typeName,
     tempo::help,
     noTip,
     tempo::names,
     tempo::accepted,
     tempo::apply,
     ""},
    {"transpose",
     "&Transposition",
     OptionTakes::Number,
     "0",
     CliGroup::Making,
     {2, "transposition", "semitones, or auto", "", 30},
     transpose::typeName,
     transpose::help,
     transpose::tip,
     nullptr,
     transpose::accepted,
     transpose::apply,
     ""},
    {kMachineOption,
     "&Machine",
     OptionTakes::Names,
     "",
     CliGroup::Machine,
     {4, "machine", "", "", 0},
     machine::typeName,
     machine::help,
     noTip,
     machine::names,
     machine::accepted,
     machine::apply,
     ""},
};

}  // namespace

std::span<const OptionRow> optionRows() { return kOptionRows; }

const OptionRow* findOption(std::string_view name) {
    for (const OptionRow& row : kOptionRows) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

std::string defaultOf(const OptionRow& row) {
    // A default text of its own wins: subtune gives "1". Length and budget have neither text nor
    // names and give an empty string, the value for a field left blank. Machine has names and
    // gives "minimal", its first row.
    if (!row.defaultText.empty() || row.names == nullptr) return std::string(row.defaultText);
    return std::string(row.names().front().name);
}

// Turns "Module le&ngth" into "Module length". Every & is dropped, so a label cannot hold one as
// text.
std::string plainLabel(const OptionRow& row) {
    std::string label;
    for (char c : row.label) {
        if (c != '&') label += c;
    }
    return label;
}

std::string usageRefusal(const OptionRow& row, std::string_view typed) {
    const std::vector<std::string> words = row.accepted(Offer::CommandLine);
    // The views only point into the strings of words, so words needs to be a named variable; views
    // made from a temporary would dangle.
    const std::vector<std::string_view> views(words.begin(), words.end());
    return "--" + std::string(row.name) + " takes " + alternatives(views) + ", not \"" +
           std::string(typed) + "\"";
}

std::string dialogRefusal(const OptionRow& row, std::string_view typed) {
    const std::vector<std::string> words = row.accepted(Offer::Dialog);
    const std::vector<std::string_view> views(words.begin(), words.end());
    // The wording follows the count of accepted forms. Subtune offers the dialog one, giving:
    // Subtune "0" is not a song number from 1 to 256. Length offers two and gets neither and nor;
    // machine offers three and gets the list.
    std::string refusal = plainLabel(row) + " \"" + std::string(typed) + "\" is ";
    if (words.size() == 1) return refusal + "not " + words.front() + ".";
    if (words.size() == 2) return refusal + "neither " + words[0] + " nor " + words[1] + ".";
    return refusal + "none of " + alternatives(views) + ".";
}

}  // namespace corvane
