/*
 * Turns what a user types for a song choice into a SubtuneChoice, then combines that choice with a
 * tune's header to give the song numbers to convert and a warning where the header's own numbers
 * could not be taken as they stand. Parsing needs no tune. The other two steps read the same
 * choice and header and must agree on which songs are played.
 */
#include "emulation/subtune_choice.h"

#include <algorithm>
#include <charconv>

#include "common/text.h"
#include "emulation/tune_file.h"

namespace corvane {

std::optional<SubtuneChoice> parseSubtuneChoice(std::string_view text) {
    if (text == "start") return SubtuneChoice{SubtuneChoice::Kind::Start, 0};
    if (text == "all") return SubtuneChoice{SubtuneChoice::Kind::All, 0};
    // from_chars reads a minus sign itself, so a first character that is no digit is refused here.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    int song = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), song);
    // The whole text must be used up: "3x" stops at the x and is refused, as are 0, 257 and a
    // number too large for int.
    if (error != std::errc{} || end != text.data() + text.size() || song < 1 ||
        song > kMostPsidSongs) {
        return std::nullopt;
    }
    return SubtuneChoice{SubtuneChoice::Kind::Song, song};
}

std::string songNumberWords() {
    return "a song number from 1 to " + std::to_string(kMostPsidSongs);
}

std::vector<int> chosenSongs(const SubtuneChoice& choice, const PsidHeader& header) {
    switch (choice.kind) {
        case SubtuneChoice::Kind::Song: return {choice.song};
        case SubtuneChoice::Kind::Start: return {header.startSong > 0 ? header.startSong : 1};
        case SubtuneChoice::Kind::All: break;
    }
    std::vector<int> songs;
    // A header with 0 songs gives song 1 alone; one with 300 gives 1 to 256.
    for (int song = 1; song <= std::clamp(header.songs, 1, kMostPsidSongs); ++song) {
        songs.push_back(song);
    }
    return songs;
}

std::string songChoiceWarning(const SubtuneChoice& choice, const PsidHeader& header,
                              const std::string& name) {
    if (choice.kind == SubtuneChoice::Kind::Start && header.startSong == 0) {
        return tuneFileNamed(name) + " gives song 0 as the one it starts with, which is none; " +
               "song 1 was played";
    }
    if (choice.kind == SubtuneChoice::Kind::All && header.songs > kMostPsidSongs) {
        return tuneFileNamed(name) + " says it has " +
               groupedNumber(static_cast<std::uint64_t>(header.songs)) + " songs; a PSID or " +
               "RSID file holds at most " + std::to_string(kMostPsidSongs) + ", so songs 1 to " +
               std::to_string(kMostPsidSongs) + " were converted";
    }
    return "";
}

}  // namespace corvane
