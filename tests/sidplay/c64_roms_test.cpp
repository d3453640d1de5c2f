// ROM images are read whole and only at the size of their chip.
#include "sidplay/c64_roms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/psid_builder.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::PsidBuilder;
using testing::TempDir;

// Each case writes an image of the given size and reads it back as the given chip. A size that is
// off by one, doubled or zero must be refused with a message that gives the size found and names
// the file.
TEST(C64Roms, AnImageIsReadOnlyAtItsChipsSize) {
    struct Case {
        C64Rom rom;
        std::size_t bytes;
        const char* says;  // nullptr: read
    };
    const std::vector<Case> cases = {
        {C64Rom::Kernal, 8192, nullptr},
        {C64Rom::Basic, 8192, nullptr},
        {C64Rom::Chargen, 4096, nullptr},
        {C64Rom::Kernal, 8191, "has 8,191 bytes; the C64's KERNAL ROM has 8,192"},
        {C64Rom::Basic, 16384, "has 16,384 bytes; the C64's BASIC ROM has 8,192"},
        {C64Rom::Chargen, 8192, "has 8,192 bytes; the C64's character ROM has 4,096"},
        {C64Rom::Kernal, 0, "has 0 bytes"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c64RomName(c.rom)) + ", " + std::to_string(c.bytes) + " bytes");
        std::vector<std::uint8_t> image(c.bytes);
        // Neighbouring bytes differ, and the cast wraps at 256 (index 37 gives 259, stored as 3),
        // so an image returned shifted or zero-filled would fail the comparison below.
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
        PsidBuilder::writeBytes(dir / "rom.bin", image);
        Result<std::vector<std::uint8_t>> read = readC64Rom(c.rom, dir / "rom.bin");
        if (c.says == nullptr) {
            ASSERT_TRUE(read) << read.message();
            EXPECT_EQ(read.value(), image);
        } else {
            ASSERT_FALSE(read);
            EXPECT_NE(read.message().find(c.says), std::string::npos) << read.message();
            EXPECT_NE(read.message().find("rom.bin"), std::string::npos) << read.message();
        }
    }
}

// This test writes no image, so neither path leads to a ROM file. Both reads must fail at opening,
// with a message naming the chip, rather than return an empty image or complain of its size.
TEST(C64Roms, AMissingImageOrAFolderIsNamed) {
    TempDir dir;
    for (const char* name : {"absent.bin", ""}) {
        Result<std::vector<std::uint8_t>> read = readC64Rom(C64Rom::Basic, dir / name);
        ASSERT_FALSE(read);
        EXPECT_NE(read.message().find("cannot open the BASIC ROM image"), std::string::npos)
            << read.message();
    }
}

}  // namespace
}  // namespace corvane
