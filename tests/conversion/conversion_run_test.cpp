// The conversion run: a tune's init and play routines run in the emulated
// C64, and every mask + 1 play calls two SID voices are sampled into the two
// TIA channels.
#include "conversion/conversion_run.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "emulation/minimal_machine.h"
#include "emulation/psid_loader.h"
#include "support/conversion_tunes.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::Code;
using testing::contains;
using testing::join;
using testing::kRts;
using testing::linesOf;
using testing::repeatLine;
using testing::rotation;
using testing::setVoiceFreq;
using testing::steadyChordPlay;
using testing::tableText;
using testing::TempDir;
using testing::TuneRun;
using testing::tuneWith;

// A play routine that counts its calls in $F0/$F1 (k) and writes voice 1 =
// k, voice 2 = k XOR $8000 and voice 3 = k XOR $FFFF, so every sample tells
// which voice it came from and after how many play calls.
const Code kCountingPlay = {
    0xE6, 0xF0,        // INC $F0
    0xD0, 0x02,        // BNE +2
    0xE6, 0xF1,        // INC $F1
    0xA5, 0xF0,        // LDA $F0
    0x8D, 0x00, 0xD4,  // STA $D400   voice 1 low
    0x8D, 0x07, 0xD4,  // STA $D407   voice 2 low
    0x49, 0xFF,        // EOR #$FF
    0x8D, 0x0E, 0xD4,  // STA $D40E   voice 3 low
    0xA5, 0xF1,        // LDA $F1
    0x8D, 0x01, 0xD4,  // STA $D401   voice 1 high
    0x49, 0x80,        // EOR #$80
    0x8D, 0x08, 0xD4,  // STA $D408   voice 2 high
    0xA5, 0xF1,        // LDA $F1
    0x49, 0xFF,        // EOR #$FF
    0x8D, 0x0F, 0xD4,  // STA $D40F   voice 3 high
    kRts,
};

std::uint16_t countingVoiceFreq(int voice, unsigned calls) {
    const auto k = static_cast<std::uint16_t>(calls);
    if (voice == 1) return k;
    if (voice == 2) return static_cast<std::uint16_t>(k ^ 0x8000);
    return static_cast<std::uint16_t>(k ^ 0xFFFF);
}

TEST(ConversionRun, ChannelsVisitTheVoicesInRotationAfterEveryMaskPlusOnePlayCalls) {
    for (const int mask : kResolutionMasks) {
        SCOPED_TRACE("mask " + std::to_string(mask));
        TuneRun run;
        Result<Conversion> result = run.convert(tuneWith({kRts}, kCountingPlay), mask);
        ASSERT_TRUE(result) << result.message();
        const Conversion& r = result.value();
        EXPECT_EQ(r.song.mask, mask);
        EXPECT_EQ(r.frames, 1791u * static_cast<unsigned>(mask + 1));
        EXPECT_TRUE(r.warnings.empty());
        for (std::size_t channel = 0; channel < 2; ++channel) {
            ASSERT_EQ(r.song.channels[channel].size(), 1791u);
            const std::vector<std::string> lines = linesOf(tableText(r.song, channel));
            ASSERT_EQ(lines.size(), 1791u);
            for (std::size_t step = 0; step < 1791; ++step) {
                // Channel 1 plays voices 1, 2, 3, ...; channel 2 plays 2, 3, 1, ...
                const int voice = static_cast<int>((step + channel) % 3) + 1;
                const unsigned calls = static_cast<unsigned>((step + 1) * (mask + 1));
                const SongStep& s = r.song.channels[channel][step];
                ASSERT_EQ(s.voice, voice) << "channel " << channel + 1 << " step " << step + 1;
                ASSERT_EQ(s.sidRegister, countingVoiceFreq(voice, calls))
                    << "channel " << channel + 1 << " step " << step + 1;
                ASSERT_EQ(
                    lines[step],
                    "    .byte #" +
                        std::string(run.sounds()[static_cast<std::size_t>(s.toneIndex)].name));
            }
        }
    }
}

TEST(ConversionRun, ASteadyChordGivesEachChannelItsThreeTonesInTurn) {
    TuneRun run;
    Result<Conversion> result = run.convert(tuneWith({kRts}, steadyChordPlay()));
    ASSERT_TRUE(result) << result.message();
    // $1000 -> LEAD_H3, $2000 -> SQUARE_H4_1, $0400 -> NOISE_H1.
    EXPECT_EQ(tableText(result.value().song, 0), rotation("LEAD_H3", "SQUARE_H4_1", "NOISE_H1"));
    EXPECT_EQ(tableText(result.value().song, 1), rotation("SQUARE_H4_1", "NOISE_H1", "LEAD_H3"));
    EXPECT_EQ(result.value().song.channels[0][0].centiHz, 24973);
}

TEST(ConversionRun, ATuneThatNeverWritesTheSidIsSilentThroughoutSaysSoAndNothingIsWritten) {
    TempDir cwd(TempDir::Enter);
    TuneRun run;
    Result<Conversion> result = run.convert(tuneWith({kRts}, {kRts}));
    ASSERT_TRUE(result) << result.message();
    EXPECT_EQ(tableText(result.value().song, 0), repeatLine("SILENT", 1791));
    EXPECT_EQ(tableText(result.value().song, 1), repeatLine("SILENT", 1791));
    ASSERT_EQ(result.value().warnings.size(), 1u);
    EXPECT_TRUE(contains(result.value().warnings[0].text, "every step of both channels is SILENT"));
    // The run only computes; the front end writes the include file.
    EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
}

TEST(ConversionRun, ATuneThatCannotBeLoadedGivesTheLoadersError) {
    TempDir dir;
    testing::PsidBuilder::writeBytes(dir / "short.sid", {'P', 'S', 'I', 'D', 0, 2});
    for (const std::filesystem::path& path : {dir / "missing.sid", dir / "short.sid"}) {
        MinimalMachine machine;
        const TiaSoundTable sounds;
        Result<Conversion> result = runConversion({path.string(), 1, 0}, machine, sounds);
        ASSERT_FALSE(result) << path;
        Result<TuneFile> file = readTuneFile(path);
        auto other = std::make_unique<C64Machine>();
        const std::string loaderSays =
            file ? loadPsid(*other, file.value()).message() : file.message();
        EXPECT_EQ(result.message(), loaderSays);
        EXPECT_TRUE(contains(result.message(), path.string()));
    }
}

TEST(ConversionRun, AResolutionOtherThanTheFiveMasksIsRefused) {
    for (const int mask : {-1, 2, 4, 16, 31}) {
        TuneRun run;
        Result<Conversion> result = run.convert(tuneWith({kRts}, {kRts}), mask);
        ASSERT_FALSE(result) << mask;
        EXPECT_TRUE(contains(result.message(), "mask " + std::to_string(mask)));
    }
}

// Both front ends read a typed module length this way: seconds from 1 to
// 600, decimals allowed, or "loop"; anything else is no length at all.
TEST(ConversionRun, ATypedLengthIsSecondsFromOneTo600OrLoop) {
    const struct {
        const char* text;
        bool read;
        double seconds;
        bool untilLoop;
    } cases[] = {
        {"60", true, 60.0, false},   {"1", true, 1.0, false},    {"600", true, 600.0, false},
        {"90.5", true, 90.5, false}, {"loop", true, 0.0, true},  {"0", false, 0, false},
        {"0.5", false, 0, false},    {"600.1", false, 0, false}, {"", false, 0, false},
        {"-5", false, 0, false},     {"60s", false, 0, false},   {"nan", false, 0, false},
        {"Loop", false, 0, false},
    };
    for (const auto& c : cases) {
        const std::optional<SongLength> read = parseSongLength(c.text);
        ASSERT_EQ(read.has_value(), c.read) << '"' << c.text << '"';
        if (!read) continue;
        EXPECT_EQ(read->seconds, c.seconds) << c.text;
        EXPECT_EQ(read->untilLoop, c.untilLoop) << c.text;
    }
}

// A collection's plan reads a tune's header once and keeps it with the
// tune: the run and the machine take that one instead of reading it again.
TEST(ConversionRun, AHeaderKeptWithTheTuneIsTheOneTheRunAndTheMachineRead) {
    testing::PsidBuilder tune = tuneWith({kRts}, steadyChordPlay());
    tune.title = "as the file says";
    TuneFile file{"tune.sid", tune.bytes()};
    Result<PsidHeader> kept = parsePsidHeader(file.bytes, file.name);
    ASSERT_TRUE(kept) << kept.message();
    kept.value().title = "as the plan read it";
    file.header = kept.value();
    MinimalMachine machine;
    const TiaSoundTable sounds;
    Result<Conversion> converted = runConversion(file, {"", 1, 0}, machine, sounds);
    ASSERT_TRUE(converted) << converted.message();
    EXPECT_EQ(converted.value().header.title, "as the plan read it");
    // Without one, the run reads the file's own.
    file.header.reset();
    converted = runConversion(file, {"", 1, 0}, machine, sounds);
    ASSERT_TRUE(converted) << converted.message();
    EXPECT_EQ(converted.value().header.title, "as the file says");
}

}  // namespace
}  // namespace corvane
