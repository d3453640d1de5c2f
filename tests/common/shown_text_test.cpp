// A file name on its way to a terminal: whatever bytes it holds, it is shown
// on one line, and nothing in it is taken by the terminal as a command.
#include <gtest/gtest.h>

#include <string>

#include "common/text.h"

namespace corvane {
namespace {

TEST(ShownText, ControlsAndBytesThatAreNotUtf8AreWrittenOut) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"tunes/Commando.sid", "tunes/Commando.sid"},
        {"line\nbreak.sid", "line\\nbreak.sid"},
        {"cr\r tab\t.sid", "cr\\r tab\\t.sid"},
        {"\x1B[2J\x1B]0;title\x07.sid", "\\x1B[2J\\x1B]0;title\\x07.sid"},
        {"del\x7F.sid", "del\\x7F.sid"},
        // Latin-1 bytes, a cut sequence, an overlong slash, a surrogate.
        {"\xFF\xFE caf\xE9.sid", "\\xFF\\xFE caf\\xE9.sid"},
        {"cut\xE2\x82", "cut\\xE2\\x82"},
        {"\xC0\xAF", "\\xC0\\xAF"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
        // U+009B, the single-character CSI some terminals obey.
        {"\xC2\x9B"
         "2J",
         "\\xC2\\x9B2J"},
        // Printable UTF-8 stays: é, €, a G clef.
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(escapeControls(c.name), c.shown);
    }
}

}  // namespace
}  // namespace corvane
