// Which songs of a tune file to convert: one by its number, the one the
// header starts with, or every song the header lists. A PSID file holds up
// to 256 songs; init is called with the song number less one.
//
//   std::optional<SubtuneChoice> choice = parseSubtuneChoice("all");
//   for (int song : chosenSongs(*choice, header)) ...
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulation/psid_header.h"

namespace corvane {

struct SubtuneChoice {
    enum class Kind { Song, Start, All };
    Kind kind = Kind::Song;
    int song = 1;  // for Kind::Song, counted from 1

    bool operator==(const SubtuneChoice&) const = default;
};

// "3", "start" or "all"; a song number is a whole number from 1 to 256,
// written in decimal digits alone. Anything else gives nothing.
std::optional<SubtuneChoice> parseSubtuneChoice(std::string_view text);

// How the song numbers are worded in a message: "a song number from 1 to 256".
std::string songNumberWords();

// The songs to convert, in order: the chosen song, the header's start song
// (1 when it says 0), or 1 to the header's song count (song 1 alone when it
// says 0, songs 1 to 256 when it says more).
std::vector<int> chosenSongs(const SubtuneChoice& choice, const PsidHeader& header);

// What the choice took that the header did not say, as a warning beside the
// result, or "": `start` on a header whose start song is 0, and `all` on a
// header that claims more than 256 songs. `name` is the tune file's name.
std::string songChoiceWarning(const SubtuneChoice& choice, const PsidHeader& header,
                              const std::string& name);

}  // namespace corvane
