// The include file as its real consumer sees it: assembled by dasm inside a
// minimal Atari 2600 program that defines the 256 tone symbols as their table
// indexes (the player's own tones.h), the tables must land at $F100 and $F800
// holding the tones the tune's frequencies call for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/psid_builder.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::PsidBuilder;
using testing::readFile;
using testing::TempDir;

// A play routine that holds each voice at a fixed register value:
// voice 1 $1000 (249.7 Hz), voice 2 8317 (507.1 Hz), voice 3 17189 (1048.0 Hz).
PsidBuilder heldChordTune() {
    PsidBuilder tune;
    tune.init = 0x1000;
    tune.play = 0x1001;
    tune.code = {
        0x60,                                                        // init: RTS
        0xA9, 0x00, 0x8D, 0x00, 0xD4, 0xA9, 0x10, 0x8D, 0x01, 0xD4,  // voice 1 = $1000
        0xA9, 0x7D, 0x8D, 0x07, 0xD4, 0xA9, 0x20, 0x8D, 0x08, 0xD4,  // voice 2 = $207D
        0xA9, 0x25, 0x8D, 0x0E, 0xD4, 0xA9, 0x43, 0x8D, 0x0F, 0xD4,  // voice 3 = $4325
        0x60,
    };
    return tune;
}

const char* const kPlayerProgram =
    "        processor 6502\n"
    "        include \"tones.h\"\n"
    "        ORG $F000\n"
    "start   jmp start\n"
    "        include \"tsmsong.h\"\n"
    "        ORG $FFFC\n"
    "        .word start\n"
    "        .word start\n";

TEST(IncludeConsumer, DasmPlacesBothTablesWithTheSampledTones) {
    TempDir dir;
    const auto tune = heldChordTune().writeTo(dir / "chord.sid");
    const std::string include = (dir / "tsmsong.h").string();
    const testing::CliRun run =
        testing::runCliWith({tune.string(), "--resolution", "1:4", "-o", include});
    ASSERT_EQ(run.status, 0) << run.err;
    { std::ofstream(dir / "player.asm") << kPlayerProgram; }
    const std::string command = "cd '" + dir.path().string() +
                                "' && " CORVANE_DASM " player.asm -I" CORVANE_SOURCE_DIR
                                "/player -f3 -oplayer.bin >dasm.log 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(dir / "dasm.log");

    const std::string image = readFile(dir / "player.bin");
    ASSERT_EQ(image.size(), 4096u);
    auto byteAt = [&image](unsigned address) {
        return static_cast<unsigned char>(image[address - 0xF000]);
    };
    // Channel 1 visits voices 1, 2, 3; channel 2 visits 2, 3, 1.
    const unsigned voiceTone[3] = {212, 30, 14};  // LEAD_H3, SQUARE_H4_1, SQUARE_C6
    for (unsigned step = 0; step < 1791; ++step) {
        ASSERT_EQ(byteAt(0xF100 + step), voiceTone[step % 3]) << "channel 1 step " << step + 1;
        ASSERT_EQ(byteAt(0xF800 + step), voiceTone[(step + 1) % 3])
            << "channel 2 step " << step + 1;
    }
    EXPECT_NE(readFile(include).find("SIDRES_AND_VAL = 3\n"), std::string::npos);
}

}  // namespace
}  // namespace corvane
