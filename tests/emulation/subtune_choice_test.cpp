// The songs a musician names, as both front ends read them: a number a PSID
// can hold, the header's start song, or all of them.
#include "emulation/subtune_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace corvane {
namespace {

TEST(SubtuneChoice, ASongNumberIsOneTo256InDigitsAloneOrStartOrAll) {
    using Kind = SubtuneChoice::Kind;
    struct Case {
        const char* text;
        std::optional<SubtuneChoice> choice;
    };
    // Leading zeros are accepted, so 007 is song 7, but a sign, a space, a trailing letter or a
    // capital spoils the text. 99999999999 does not fit a 32-bit int and must be refused like any
    // other number above 256.
    const Case cases[] = {
        {"1", SubtuneChoice{Kind::Song, 1}},
        {"256", SubtuneChoice{Kind::Song, 256}},
        {"007", SubtuneChoice{Kind::Song, 7}},
        {"start", SubtuneChoice{Kind::Start, 0}},
        {"all", SubtuneChoice{Kind::All, 0}},
        {"0", std::nullopt},
        {"257", std::nullopt},
        {"65536", std::nullopt},
        {"99999999999", std::nullopt},
        {"-1", std::nullopt},
        {"+3", std::nullopt},
        {" 3", std::nullopt},
        {"3rd", std::nullopt},
        {"", std::nullopt},
        {"Start", std::nullopt},
    };
    // The whole choice is compared, so start and all must also carry the number 0.
    for (const Case& c : cases) EXPECT_EQ(parseSubtuneChoice(c.text), c.choice) << c.text;
}

TEST(SubtuneChoice, StartAndAllAreReadFromTheHeader) {
    PsidHeader header;
    header.songs = 3;
    header.startSong = 2;
    // The 0 in the choice is ignored here; the song comes from the header, counted from 1.
    EXPECT_EQ(chosenSongs({SubtuneChoice::Kind::Start, 0}, header), std::vector<int>{2});
    EXPECT_EQ(chosenSongs({SubtuneChoice::Kind::All, 0}, header), (std::vector<int>{1, 2, 3}));
    // A header that gives zero songs and no start song still yields song 1, so the list is not
    // empty.
    header.songs = 0;
    header.startSong = 0;
    EXPECT_EQ(chosenSongs({SubtuneChoice::Kind::Start, 0}, header), std::vector<int>{1});
    EXPECT_EQ(chosenSongs({SubtuneChoice::Kind::All, 0}, header), std::vector<int>{1});
}

}  // namespace
}  // namespace corvane
