#include "emulation/subtune_choice.h"

#include <algorithm>
#include <charconv>

namespace corvane {

std::optional<SubtuneChoice> parseSubtuneChoice(std::string_view text) {
    if (text == "start") return SubtuneChoice{SubtuneChoice::Kind::Start, 0};
    if (text == "all") return SubtuneChoice{SubtuneChoice::Kind::All, 0};
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    int song = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), song);
    if (error != std::errc{} || end != text.data() + text.size() || song < 1 || song > kLastSong) {
        return std::nullopt;
    }
    return SubtuneChoice{SubtuneChoice::Kind::Song, song};
}

std::vector<int> chosenSongs(const SubtuneChoice& choice, const PsidHeader& header) {
    switch (choice.kind) {
        case SubtuneChoice::Kind::Song: return {choice.song};
        case SubtuneChoice::Kind::Start: return {header.startSong > 0 ? header.startSong : 1};
        case SubtuneChoice::Kind::All: break;
    }
    std::vector<int> songs;
    for (int song = 1; song <= std::max(1, header.songs); ++song) songs.push_back(song);
    return songs;
}

}  // namespace corvane
