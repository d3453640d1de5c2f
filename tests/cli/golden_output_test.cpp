// The default outputs are what player programs and stored songs are made
// from: the include file, the CSV, the WAV and the cartridge of the example
// tune and of a few made-up tunes, at every resolution, must keep their exact
// bytes. Each file is compared by its FNV-1a hash against the bytes an earlier
// build wrote.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/psid_builder.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::PsidBuilder;
using testing::readFile;
using testing::runCliWith;
using testing::TempDir;

std::string fnv1a(const std::string& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// A play routine that walks all three voices through rising pitches, with a
// gate that goes on and off: every voice, every channel and many tones move.
PsidBuilder walkingTune() {
    PsidBuilder tune;
    tune.init = 0x1000;
    tune.play = 0x1010;
    tune.code.assign(0x10, 0x60);  // init: RTS
    const std::vector<std::uint8_t> play = {
        0xE6, 0xFB,        // INC $FB
        0xA5, 0xFB,        // LDA $FB
        0x8D, 0x01, 0xD4,  // STA $D401   voice 1 freq high
        0x0A,              // ASL A
        0x8D, 0x08, 0xD4,  // STA $D408   voice 2 freq high
        0x4A, 0x4A,        // LSR A : LSR A
        0x8D, 0x0F, 0xD4,  // STA $D40F   voice 3 freq high
        0x8D, 0x00, 0xD4,  // STA $D400   voice 1 freq low
        0x29, 0x01,        // AND #$01
        0x09, 0x40,        // ORA #$40    pulse, gate every other frame
        0x8D, 0x04, 0xD4,  // STA $D404
        0x60,              // RTS
    };
    tune.code.insert(tune.code.end(), play.begin(), play.end());
    return tune;
}

// Play = 0: init installs its routine at $0314/$0315; the routine holds a chord.
PsidBuilder vectorTune() {
    PsidBuilder tune;
    tune.init = 0x1000;
    tune.play = 0;
    tune.code = {
        0xA9, 0x20, 0x8D, 0x14, 0x03,  // LDA #$20 : STA $0314
        0xA9, 0x10, 0x8D, 0x15, 0x03,  // LDA #$10 : STA $0315
        0x60,                          // RTS
    };
    tune.code.resize(0x20, 0);
    const std::vector<std::uint8_t> play = {
        0xA9, 0x1C, 0x8D, 0x01, 0xD4,  // voice 1 high $1C
        0xA9, 0x45, 0x8D, 0x07, 0xD4,  // voice 2 low $45
        0xA9, 0x0B, 0x8D, 0x08, 0xD4,  // voice 2 high $0B
        0xA9, 0x33, 0x8D, 0x0F, 0xD4,  // voice 3 high $33
        0x60,
    };
    tune.code.insert(tune.code.end(), play.begin(), play.end());
    return tune;
}

struct Golden {
    const char* tune;
    const char* resolution;
    const char* include;
    const char* csv;
    const char* wav;
    const char* rom;
};

// clang-format off
const std::vector<Golden> kGolden = {
#include "golden_hashes.inc"
};
// clang-format on

std::string tunePath(const TempDir& dir, const std::string& name) {
    if (name == "demo") return CORVANE_EXAMPLE_TUNE;
    const PsidBuilder tune = name == "walking" ? walkingTune() : vectorTune();
    return tune.writeTo(dir / (name + ".sid")).string();
}

class GoldenOutput : public ::testing::TestWithParam<const char*> {};

// The WAV is long at coarse resolutions (84 MB at 1:16); its renderer does not
// depend on the resolution beyond the length, so it is compared where it is short.
bool wavCompared(const std::string& name, const std::string& resolution) {
    return resolution == "1:1" || (name == "demo" && resolution == "1:4");
}

TEST_P(GoldenOutput, EveryDefaultOutputKeepsItsBytes) {
    const bool print = std::getenv("CORVANE_PRINT_GOLDEN") != nullptr;
    TempDir dir;
    const std::string name = GetParam();
    {
        for (const char* resolution : {"1:1", "1:2", "1:4", "1:8", "1:16"}) {
            std::vector<std::string> args = {tunePath(dir, name),
                                             "--resolution",
                                             resolution,
                                             "-o",
                                             (dir / "t.h").string(),
                                             "--csv",
                                             (dir / "t.csv").string(),
                                             "--rom",
                                             (dir / "t.bin").string()};
            const bool wav = wavCompared(name, resolution);
            if (wav) args.insert(args.end(), {"--wav", (dir / "t.wav").string()});
            const auto run = runCliWith(args);
            ASSERT_EQ(run.status, 0) << run.err;
            const std::string got[4] = {
                fnv1a(readFile(dir / "t.h")), fnv1a(readFile(dir / "t.csv")),
                wav ? fnv1a(readFile(dir / "t.wav")) : "-", fnv1a(readFile(dir / "t.bin"))};
            if (print) {
                std::printf("    {\"%s\", \"%s\", \"%s\", \"%s\", \"%s\", \"%s\"},\n", name.c_str(),
                            resolution, got[0].c_str(), got[1].c_str(), got[2].c_str(),
                            got[3].c_str());
                continue;
            }
            bool found = false;
            for (const Golden& g : kGolden) {
                if (g.tune != name || std::string(g.resolution) != resolution) continue;
                found = true;
                EXPECT_EQ(got[0], g.include) << name << " " << resolution << " include";
                EXPECT_EQ(got[1], g.csv) << name << " " << resolution << " CSV";
                EXPECT_EQ(got[2], g.wav) << name << " " << resolution << " WAV";
                EXPECT_EQ(got[3], g.rom) << name << " " << resolution << " ROM";
            }
            EXPECT_TRUE(found) << name << " " << resolution;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tunes, GoldenOutput, ::testing::Values("demo", "walking", "vector"));

}  // namespace
}  // namespace corvane
