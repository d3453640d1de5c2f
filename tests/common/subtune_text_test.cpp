// The subtune field is read as a C runtime reads a decimal, so whatever the
// musician types gives a number.
#include "common/subtune_text.h"

#include <gtest/gtest.h>

#include <climits>

namespace corvane {
namespace {

TEST(SubtuneText, IsReadAsACRuntimeReadsADecimal) {
    struct Case {
        const char* text;
        int subtune;
    };
    const Case cases[] = {
        {"1", 1},
        {"  3", 3},
        {"\t\n 7", 7},
        {"+4", 4},
        {"-2", -2},
        {"007", 7},
        {"12abc", 12},
        {"3 4", 3},
        {"0x10", 0},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"+-3", 0},
        {"- 3", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"-99999999999999999999999", INT_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(parseSubtune(c.text), c.subtune) << '"' << c.text << '"';
}

}  // namespace
}  // namespace corvane
