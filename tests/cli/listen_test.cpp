// corvane-cli --wav and --rom: a 16-bit stereo WAV of how an NTSC 2600 plays
// the song, at the table's pitches and the console's tempo, and the 4 KiB
// cartridge, both written with the include file whole or not at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "conversion/conversion_run.h"
#include "conversion/tia_sound_table.h"
#include "emulation/minimal_machine.h"
#include "output/cartridge.h"
#include "output/tia_voice.h"
#include "output/wav_preview.h"
#include "support/cli_run.h"
#include "support/psid_builder.h"
#include "support/temp_dir.h"
#include "support/tone_measure.h"

namespace corvane {
namespace {

using testing::channelSamples;
using testing::PsidBuilder;
using testing::readFile;
using testing::TempDir;
using testing::zeroCrossingFrequency;

using testing::CliRun;
using testing::runCliWith;

// All three voices held at register value 8594 (524.0 Hz), so both TIA
// channels hold SQUARE_C5 whatever voice they visit.
PsidBuilder heldSquareTune() {
    // The held tone makes both the pitch and the table bytes predictable at every step: $2192 is
    // 8594, written to all three voices, so the visiting order of the voices cannot change a
    // result.
    PsidBuilder tune;
    tune.init = 0x1000;
    tune.play = 0x1001;
    // One RTS is the whole init routine, which is why play starts a single byte later, at $1001.
    tune.code = {0x60};
    // Each voice's frequency registers sit 7 above the last: low bytes at $D400, $D407 and $D40E,
    // high bytes one further on.
    for (std::uint8_t reg : {0x00, 0x07, 0x0E}) {
        tune.code.insert(tune.code.end(), {0xA9, 0x92, 0x8D, reg, 0xD4, 0xA9, 0x21, 0x8D,
                                           static_cast<std::uint8_t>(reg + 1), 0xD4});
    }
    // Ends the play routine; without it the processor would run on past the last store.
    tune.code.push_back(0x60);
    return tune;
}
// Serves both as the index into kTiaSounds and as the byte expected in the cartridge's tables.
constexpr int kSquareC5 = 29;

// A WAV file read chunk by chunk, as a player reads it.
struct Wav {
    // The zeros stand until a "fmt " chunk is read, so a file lacking one fails the format checks.
    std::uint16_t format = 0, channels = 0, bits = 0, blockAlign = 0;
    std::uint32_t rate = 0, byteRate = 0;
    std::vector<std::int16_t> samples;
    std::string problem;
};

// An empty problem means the walk found nothing wrong. A bad header or an overlong chunk stops it
// at once, while a wrong RIFF size is noted and the chunks are still read.
Wav readWav(const std::string& bytes) {
    Wav wav;
    // Little-endian: bytes 44 AC give $AC44, 44100. The unsigned casts matter where char is
    // signed, since a low byte of $80 or more would otherwise set the whole high half. The caller
    // keeps the index in range.
    auto u16 = [&bytes](std::size_t at) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                          static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(u16(at) | static_cast<std::uint32_t>(u16(at + 2)) << 16);
    };
    // The length test comes first because compare throws when its start lies past the end of the
    // string.
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        wav.problem = "not a RIFF WAVE file";
        return wav;
    }
    // The RIFF size leaves out its own field and the "RIFF" before it, 8 bytes together.
    if (u32(4) != bytes.size() - 8) wav.problem = "RIFF size is not the file's";
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = u32(at + 4);
        const std::size_t body = at + 8;
        // Checked before the body is used, so a false data size cannot make the copy below read
        // beyond the file.
        if (body + size > bytes.size()) {
            wav.problem = "chunk " + id + " runs past the end";
            return wav;
        }
        if (id == "fmt ") {
            wav.format = u16(body);
            wav.channels = u16(body + 2);
            wav.rate = u32(body + 4);
            wav.byteRate = u32(body + 8);
            wav.blockAlign = u16(body + 12);
            wav.bits = u16(body + 14);
        } else if (id == "data") {
            // An odd last byte is dropped. The bytes are copied as they stand, which gives the
            // right samples on a little-endian host.
            wav.samples.resize(size / 2);
            std::memcpy(wav.samples.data(), bytes.data() + body, size / 2 * 2);
        }
        // Chunks are padded to an even length that their size leaves out: a body of 5 bytes
        // advances 8 + 5 + 1 = 14. Unknown chunks are stepped over here too.
        at = body + size + (size & 1);
    }
    return wav;
}

TEST(Listen, TheWavIsStereo16BitAtTheTablesPitchAndTheConsolesLength) {
    TempDir dir;
    const auto tune = heldSquareTune().writeTo(dir / "held.sid");
    const std::string include = (dir / "tsmsong.h").string();
    const std::string wavPath = (dir / "held.wav").string();
    const CliRun run =
        runCliWith({tune.string(), "--resolution", "1:2", "-o", include, "--wav", wavPath});
    ASSERT_EQ(run.status, 0) << run.err;
    // Settles that the conversion chose the expected tone, so a wrong pitch further down points at
    // the rendering.
    ASSERT_NE(readFile(include).find("channeldata1\n    .byte #SQUARE_C5\n"), std::string::npos);

    const Wav wav = readWav(readFile(wavPath));
    ASSERT_EQ(wav.problem, "");
    EXPECT_EQ(wav.format, 1);  // PCM
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 44100u);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_EQ(wav.blockAlign, 4);
    EXPECT_EQ(wav.byteRate, 44100u * 4);
    // 1,791 steps of 2 frames at 59.94 Hz: 59.76 s.
    ASSERT_EQ(wav.samples.size(), 2u * 2635405);

    const double table = kTiaSounds[kSquareC5].frequencyHz;
    for (int channel : {0, 1}) {
        // Times ten seconds from the tenth on, well inside the 59.76 s. One percent is far less
        // than a semitone, about 6%, so a neighbouring note would fail.
        const double hz = zeroCrossingFrequency(
            channelSamples(wav.samples, 2, channel, 10 * 44100, 10 * 44100), 44100);
        EXPECT_NEAR(hz, table, 0.01 * table) << "channel " << channel + 1;
    }
}

TEST(Listen, TheExampleTunesPureTonesSoundAtTheirPitches) {
    if (!std::filesystem::exists(CORVANE_EXAMPLE_TUNE)) GTEST_SKIP() << "no example tune built";
    MinimalMachine machine;
    Result<Conversion> converted =
        runConversion({CORVANE_EXAMPLE_TUNE, 1, 3}, machine, TiaSoundTable());
    ASSERT_TRUE(converted.ok()) << converted.message();
    const Song& result = converted.value().song;
    const std::vector<std::int16_t> pcm = renderPreview(result);

    // Each step lasts 4 frames; its middle, clear of the changes of tone at
    // both ends, holds enough cycles to time.
    const double samplesPerStep = 4 * kPreviewSampleRate / kNtscFrameRateHz;
    // Counts the steps really timed, so that a song whose steps are all skipped cannot pass.
    int measured = 0;
    for (int channel : {0, 1}) {
        for (int step = 0; step < kChannelSteps; ++step) {
            const int tone =
                result.channels[static_cast<std::size_t>(channel)][static_cast<std::size_t>(step)]
                    .toneIndex;
            const std::string_view family = tiaFamily(tone).prefix;
            if (tone == 0 || (family != "SQUARE" && family != "BASS" && family != "LEAD")) continue;
            // The step length, about 2,943 samples, stays fractional until after the
            // multiplication. Cut to 2,942 first, it would put step 1,000 some 943 samples early,
            // outside the 300-sample margin.
            const auto first = static_cast<std::size_t>(step * samplesPerStep + 300);
            const auto count = static_cast<std::size_t>(samplesPerStep - 600);
            const double hz = zeroCrossingFrequency(
                channelSamples(pcm, kPreviewChannels, channel, first, count), kPreviewSampleRate);
            const double expected = tiaToneFrequency(tone);
            ASSERT_NEAR(hz, expected, 0.01 * expected)
                << kTiaSounds[static_cast<std::size_t>(tone)].name << " at step " << step + 1
                << " of channel " << channel + 1;
            ++measured;
        }
    }
    // With 1,791 steps a channel this asks for more than 895 timed steps out of 3,582.
    EXPECT_GT(measured, kChannelSteps / 2);
}

TEST(Listen, TheRomIsTheSongsCartridge) {
    TempDir dir;
    const auto tune = heldSquareTune().writeTo(dir / "held.sid");
    const std::string romPath = (dir / "held.bin").string();
    const CliRun run = runCliWith({tune.string(), "--resolution", "1:8", "-o",
                                   (dir / "tsmsong.h").string(), "--rom", romPath});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("held.bin"), std::string::npos) << run.out;
    const std::string rom = readFile(romPath);
    ASSERT_EQ(rom.size(), kCartridgeSize);
    // The image is mapped from $F000, so $F100 is offset 256.
    auto at = [&rom](unsigned address) {
        return static_cast<unsigned char>(rom[address - 0xF000]);
    };
    // One less than the 8 in 1:8.
    EXPECT_EQ(at(kResolutionAddress), 7);
    // The tables do not overlap: 1,791 bytes from $F100 end at $F7FE, and from $F800 at $FEFE.
    for (unsigned step = 0; step < 1791; ++step) {
        ASSERT_EQ(at(0xF100 + step), kSquareC5) << "channel 1 step " << step + 1;
        ASSERT_EQ(at(0xF800 + step), kSquareC5) << "channel 2 step " << step + 1;
    }
    EXPECT_EQ(at(0xFFFC) | at(0xFFFD) << 8, 0xF000);  // reset into the player
}

TEST(Listen, AFailedOutputLeavesNoneOfTheFiles) {
    TempDir dir;
    const auto tune = heldSquareTune().writeTo(dir / "held.sid");
    // The directory "missing" is not created, so the cartridge cannot be written, while the other
    // two paths are good.
    const CliRun run =
        runCliWith({tune.string(), "-o", (dir / "tsmsong.h").string(), "--wav",
                    (dir / "held.wav").string(), "--rom", (dir / "missing" / "held.bin").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("held.bin"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "tsmsong.h"));
    EXPECT_FALSE(std::filesystem::exists(dir / "held.wav"));
    // Counting the entries also catches a leftover under a temporary name, which the two checks by
    // name would miss.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);  // only the tune
}

TEST(Listen, HelpShowsBothOptionsWithExamples) {
    const CliRun run = runCliWith({"--help"});
    ASSERT_EQ(run.status, 0);
    for (const char* option : {"--wav", "--rom"}) {
        // Searching for the name with " PATH" finds a place that shows the option's value; the
        // example has to come after it.
        const std::size_t at = run.out.find(std::string(option) + " PATH");
        ASSERT_NE(at, std::string::npos) << option;
        const std::size_t example = run.out.find("e.g. " + std::string(option), at);
        EXPECT_NE(example, std::string::npos) << option;
    }
}

}  // namespace
}  // namespace corvane
