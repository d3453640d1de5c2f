// Header fields at their extremes, as a hostile or damaged tune file gives
// them. libsidplayfp trusts every field it reads (a 16-bit data offset of
// $FFFF in a 128-byte file made it read 64 KiB past its buffer), so the full
// C64 refuses each one with one line and exit 1 before the library sees the
// file. The minimal machine reads only byte 7 as the data offset and wraps
// its data at $FFFF; for it the same files keep what they always gave: a
// conversion or one line and exit 1, never a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "emulation/psid_header.h"
#include "support/cli_run.h"
#include "support/psid_builder.h"
#include "support/temp_dir.h"
#include "test_tunes.h"

namespace corvane {
namespace {

using testing::CliRun;
using testing::PsidBuilder;
using testing::runCliWith;
using testing::TempDir;

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& file, std::size_t at, std::uint16_t value) {
    file[at] = static_cast<std::uint8_t>(value >> 8);
    file[at + 1] = static_cast<std::uint8_t>(value);
}

Bytes plainTune() { return testing::psidTune("plain").bytes(); }
Bytes rsidTune() { return testing::rsidTune("raster_irq").bytes(); }

// A test tune with header fields (16-bit, at byte offsets) set.
using Fields = std::vector<std::pair<std::size_t, std::uint16_t>>;
std::function<Bytes()> tuneWith(Bytes (*tune)(), Fields fields) {
    return [tune, fields] {
        Bytes file = tune();
        for (const auto& [at, value] : fields) put16(file, at, value);
        return file;
    };
}

// The plain test tune with one header field set.
std::function<Bytes()> plainWith(std::size_t at, std::uint16_t value) {
    return tuneWith(plainTune, {{at, value}});
}

struct Extreme {
    const char* name;
    std::function<Bytes()> file;
    const char* fullC64Says;
    int minimalStatus;
};

const Extreme kExtremes[] = {
    // The file that crashed the full C64: a version 2 header whose data
    // offset is $FFFF, the load address 0 (so the library read it from
    // "the data"), 128 bytes in all.
    {"DataOffsetFFFF",
     [] {
         Bytes file(128, 0);
         const std::uint8_t head[] = {'P', 'S', 'I', 'D', 0, 2, 0xFF, 0xFF};
         std::copy(std::begin(head), std::end(head), file.begin());
         put16(file, 10, 0x1000);
         put16(file, 14, 1);
         put16(file, 16, 1);
         return file;
     },
     "holds no C64 data: its data offset 65535 is at or past the end of the file (128 bytes)", 1},
    // Byte 7 is $7C as in any version 2 tune: the minimal machine plays it.
    {"DataOffsetHighByteSet", plainWith(6, 0xFF7C),
     "holds no C64 data: its data offset 65404 is at or past the end", 0},
    {"DataOffsetInsideTheHeader", plainWith(6, 0x0010),
     "gives its data offset as 16, inside its 124-byte header", 0},
    {"DataOffsetAtTheEnd",
     [] {
         Bytes file = plainTune();
         file.resize(0x7C);
         return file;
     },
     "holds no C64 data: its data offset 124 is at or past the end of the file (124 bytes)", 1},
    {"OneByteOfData",
     [] {
         Bytes file = plainTune();
         file.resize(0x7D);
         return file;
     },
     "holds too little C64 data: 1 byte after its header", 0},
    {"EmbeddedLoadAddressAlone",
     [] {
         PsidBuilder tune = testing::psidTune("plain");
         tune.embedLoadAddress = true;
         tune.code.clear();
         return tune.bytes();
     },
     "holds too little C64 data: 2 bytes after its header, where the load address and", 0},
    {"VersionZero", plainWith(4, 0), "is PSID version 0; PSID tunes are versions 1 to 4", 0},
    {"VersionFFFF", plainWith(4, 0xFFFF), "is PSID version 65535; PSID tunes are versions 1 to 4",
     0},
    {"RsidVersionOne", tuneWith(rsidTune, {{4, 1}}),
     "is RSID version 1; RSID tunes are versions 2 to 4", 0},
    {"LoadAddressFFFF", plainWith(8, 0xFFFF),
     "does not fit in the C64's memory: its 229 bytes of C64 data from the load address $FFFF "
     "run past $FFFF",
     0},
    {"NoSongs", plainWith(14, 0), "gives 0 songs; a tune has 1 to 256", 0},
    {"SongsFFFF", plainWith(14, 0xFFFF), "gives 65,535 songs; a tune has 1 to 256", 0},
    {"StartSongZero", plainWith(16, 0),
     "gives song 0 as the one it starts with, but its songs are 1 to 1", 0},
    {"StartSongFFFF", plainWith(16, 0xFFFF),
     "gives song 65,535 as the one it starts with, but its songs are 1 to 1", 0},
    {"RsidWithAPlayAddress", tuneWith(rsidTune, {{12, 0xFFFF}}),
     "is an RSID tune whose header gives the play address $FFFF; an RSID header leaves it at 0", 0},
    {"RsidWithASpeed", tuneWith(rsidTune, {{18, 0xFFFF}, {20, 0xFFFF}}),
     "is an RSID tune whose header gives the speed 4294967295; an RSID header leaves it at 0", 0},
    // Every flag, relocation page and SID address field set: the library's
    // own refusal (a Compute! Sidplayer tune), still one line.
    {"FlagsAndRelocationAllSet",
     tuneWith(plainTune, {{0x76, 0xFFFF}, {0x78, 0xFFFF}, {0x7A, 0xFFFF}}),
     "was refused by libsidplayfp", 0},
};

void PrintTo(const Extreme& e, std::ostream* out) { *out << e.name; }

class HeaderExtremes : public ::testing::TestWithParam<Extreme> {};

TEST_P(HeaderExtremes, TheFullC64RefusesWithOneLineAndTheMinimalMachineKeepsItsWays) {
    const Extreme& e = GetParam();
    TempDir dir(TempDir::Enter);
    PsidBuilder::writeBytes(dir / "odd.sid", e.file());

    const CliRun full = runCliWith({"odd.sid", "--machine", "c64", "-o", "full.h"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(std::count(full.err.begin(), full.err.end(), '\n'), 1) << full.err;
    EXPECT_EQ(full.err.rfind("corvane-cli: tune file \"odd.sid\" ", 0), 0u) << full.err;
    EXPECT_NE(full.err.find(e.fullC64Says), std::string::npos) << full.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "full.h"));

    const CliRun minimal = runCliWith({"odd.sid", "-o", "minimal.h"});
    EXPECT_EQ(minimal.status, e.minimalStatus) << minimal.err;
    if (minimal.status != 0) {
        EXPECT_EQ(std::count(minimal.err.begin(), minimal.err.end(), '\n'), 1) << minimal.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "minimal.h"));
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, HeaderExtremes, ::testing::ValuesIn(kExtremes),
                         [](const auto& info) { return std::string(info.param.name); });

// The classic layouts still load: a version 1 tune with its 118-byte header
// plays on the full C64, and data that ends exactly at $FFFF is in range.
TEST(HeaderExtremes, TunesAtTheEdgeOfTheFormatAreTaken) {
    TempDir dir(TempDir::Enter);
    Bytes v1 = testing::psidTune("plain").bytes();
    v1.erase(v1.begin() + 0x76, v1.begin() + 0x7C);
    put16(v1, 4, 1);
    put16(v1, 6, 0x76);
    PsidBuilder::writeBytes(dir / "v1.sid", v1);
    const CliRun run = runCliWith({"v1.sid", "--machine", "c64", "-o", "x.h"});
    EXPECT_EQ(run.status, 0) << run.err;

    PsidBuilder top = testing::psidTune("plain");
    top.load = static_cast<std::uint16_t>(0x10000 - top.code.size());
    EXPECT_TRUE(parseWholePsidHeader(top.bytes(), "top.sid"));
    top.load += 1;
    EXPECT_FALSE(parseWholePsidHeader(top.bytes(), "top.sid"));
}

}  // namespace
}  // namespace corvane
