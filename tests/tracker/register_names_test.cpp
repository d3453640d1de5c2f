// The register names installed beside the player source, which TIATracker's
// exported framework includes as "vcs.h": dasm takes them, each at its
// TIA or RIOT address.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace corvane {
namespace {

std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(RegisterNames, AssembleWithDasmAtTheTiaAndRiotAddresses) {
    testing::TempDir dir;
    // A frame loop's registers as a framework writes them, the file included
    // twice as a framework and a player of its own may do.
    {
        std::ofstream(dir / "frame.asm") << "        processor 6502\n"
                                            "        include \"vcs.h\"\n"
                                            "        include \"vcs.h\"\n"
                                            "        ORG $F000\n"
                                            "start   sta WSYNC\n"
                                            "        sta VSYNC\n"
                                            "        sta VBLANK\n"
                                            "        sta AUDC0\n"
                                            "        sta AUDC1\n"
                                            "        sta AUDF0\n"
                                            "        sta AUDF1\n"
                                            "        sta AUDV0\n"
                                            "        sta AUDV1\n"
                                            "        sta TIM64T\n"
                                            "        lda INTIM\n"
                                            "        lda SWCHB\n"
                                            "        lda INPT4\n"
                                            "        ORG $FFFC\n"
                                            "        .word start\n"
                                            "        .word start\n";
    }
    const std::string command = "cd '" + dir.path().string() +
                                "' && " CORVANE_DASM " frame.asm -I'" CORVANE_SOURCE_DIR
                                "/player' -f3 -oframe.bin "
                                ">dasm.log 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << fileBytes(dir / "dasm.log");
    const std::string image = fileBytes(dir / "frame.bin");
    ASSERT_EQ(image.size(), 4096u);
    // sta zp (85 nn) for the TIA, sta/lda abs (8D/AD lo hi) for the RIOT.
    const unsigned char expected[] = {0x85, 0x02, 0x85, 0x00, 0x85, 0x01, 0x85, 0x15, 0x85, 0x16,
                                      0x85, 0x17, 0x85, 0x18, 0x85, 0x19, 0x85, 0x1A, 0x8D, 0x96,
                                      0x02, 0xAD, 0x84, 0x02, 0xAD, 0x82, 0x02, 0xA5, 0x0C};
    for (std::size_t i = 0; i < sizeof expected; ++i) {
        EXPECT_EQ(static_cast<unsigned char>(image[i]), expected[i]) << "byte " << i;
    }
}

}  // namespace
}  // namespace corvane
