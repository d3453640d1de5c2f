// The 2600 cartridge: the library's image is what dasm makes of the player
// and the song's "tsmsong.h", and the player, run on the project's own 6502
// interpreter, sets the TIA's audio registers from the tables step by step,
// in NTSC frames of 262 lines, and loops at the end.
#include "output/cartridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/conversion_run.h"
#include "conversion/tia_sound_table.h"
#include "emulation/c64_machine.h"
#include "emulation/cpu6502.h"
#include "emulation/minimal_machine.h"
#include "output/song_include.h"
#include "output/tia_voice.h"
#include "support/psid_builder.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::PsidBuilder;
using testing::readFile;
using testing::TempDir;

// TIA write registers.
constexpr std::uint8_t kVsync = 0x00;
constexpr std::uint8_t kWsync = 0x02;
constexpr std::uint8_t kColubk = 0x09;
constexpr std::uint8_t kAudc0 = 0x15;
constexpr std::uint8_t kAudf0 = 0x17;
constexpr std::uint8_t kAudv0 = 0x19;

// A tune that climbs: each play call counts n up, voice 1's frequency high
// byte is 4n, voice 2's its complement and voice 3's half that, so the steps
// run through tones of several families.
PsidBuilder climbingTune() {
    PsidBuilder tune;
    tune.init = 0x1000;
    tune.play = 0x1001;
    tune.code = {
        0x60,              // init: RTS
        0xEE, 0x00, 0x11,  // INC $1100
        0xAD, 0x00, 0x11,  // LDA $1100
        0x0A, 0x0A,        // ASL A, ASL A
        0x8D, 0x01, 0xD4,  // STA $D401: voice 1
        0x49, 0xFF,        // EOR #$FF
        0x8D, 0x08, 0xD4,  // STA $D408: voice 2
        0x4A,              // LSR A
        0x8D, 0x0F, 0xD4,  // STA $D40F: voice 3
        0x60,              // RTS
    };
    return tune;
}

Song convertTune(const PsidBuilder& tune, ResolutionMask mask, const TempDir& dir) {
    const auto path = tune.writeTo(dir / "tune.sid");
    MinimalMachine machine;
    Result<Conversion> result = runConversion({path.string(), 1, mask}, machine, TiaSoundTable());
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.message());
    return result.ok() ? result.value().song : Song{};
}

using testing::song;

std::set<int> distinctTones(const Song& result, int steps) {
    std::set<int> tones;
    for (int step = 0; step < steps; ++step) {
        for (const auto& samples : result.channels) tones.insert(samples[step].toneIndex);
    }
    return tones;
}

struct TiaWrite {
    std::uint8_t reg;
    std::uint8_t value;
};

// One frame from VSYNC going on to the next time it does.
struct Frame {
    std::vector<TiaWrite> writes;
    int lines = 0;       // WSYNC strobes
    int vsyncLines = 0;  // of them, while VSYNC was on

    std::vector<std::uint8_t> valuesOf(std::uint8_t reg) const {
        std::vector<std::uint8_t> values;
        for (const TiaWrite& w : writes) {
            if (w.reg == reg) values.push_back(w.value);
        }
        return values;
    }
};

// The 2600 as far as the player needs it: the cartridge at $F000-$FFFF of
// the project's 6502 machine. The TIA answers where address lines 12 and 7
// are low, its registers repeating every 64 bytes; here those stores land in
// RAM, so each store is decoded before its instruction runs and the value
// read back after, which sees every write, also of an unchanged value.
class Console {
  public:
    explicit Console(const std::string& image) : m_(std::make_unique<C64Machine>()) {
        std::copy(image.begin(), image.end(), m_->ram.begin() + kCartridgeOrigin);
        m_->cpu.PC = static_cast<std::uint16_t>(m_->ram[0xFFFC] | m_->ram[0xFFFD] << 8);
    }

    // The first `count` frames, with what the player wrote to the TIA.
    std::vector<Frame> run(int count) {
        std::vector<Frame> frames;
        std::optional<Frame> current;
        bool vsyncOn = false;
        for (long budget = 5000L * (count + 2); budget > 0; --budget) {
            const Operation operation = opcodeEntry(m_->ram[m_->cpu.PC]).operation;
            if (operation == Operation::BRK || operation == Operation::RTI ||
                operation == Operation::SED || operation == Operation::Illegal) {
                forbidden_.insert(m_->cpu.PC);
            }
            const std::optional<std::uint16_t> target = storeTarget();
            executeInstruction(*m_);
            if (!target || (*target & 0x1080) != 0) continue;
            const TiaWrite write{static_cast<std::uint8_t>(*target & 0x3F), m_->ram[*target]};
            if (write.reg == kVsync) {
                const bool on = (write.value & 0x02) != 0;
                if (on && !vsyncOn) {
                    if (current) frames.push_back(*current);
                    if (static_cast<int>(frames.size()) == count) return frames;
                    current = Frame{};
                }
                vsyncOn = on;
            }
            if (!current) continue;
            current->writes.push_back(write);
            if (write.reg == kWsync) {
                ++current->lines;
                if (vsyncOn) ++current->vsyncLines;
            }
        }
        ADD_FAILURE() << "the player ran out of instructions after " << frames.size() << " frames";
        return frames;
    }

    // Addresses of BRK, RTI, SED or undocumented opcodes the player ran.
    const std::set<std::uint16_t>& forbidden() const { return forbidden_; }

  private:
    std::optional<std::uint16_t> storeTarget() const {
        const Cpu6502State& cpu = m_->cpu;
        const OpcodeEntry entry = opcodeEntry(m_->ram[cpu.PC]);
        if (entry.operation != Operation::STA && entry.operation != Operation::STX &&
            entry.operation != Operation::STY) {
            return std::nullopt;
        }
        const std::uint8_t lo = m_->ram[static_cast<std::uint16_t>(cpu.PC + 1)];
        const std::uint8_t hi = m_->ram[static_cast<std::uint16_t>(cpu.PC + 2)];
        const auto word = [this](std::uint8_t at) {
            return static_cast<std::uint16_t>(m_->ram[at] |
                                              m_->ram[static_cast<std::uint8_t>(at + 1)] << 8);
        };
        const auto absolute = static_cast<std::uint16_t>(lo | hi << 8);
        switch (entry.mode) {
            case AddressingMode::ZeroPage: return lo;
            case AddressingMode::ZeroPageX: return static_cast<std::uint8_t>(lo + cpu.X);
            case AddressingMode::ZeroPageY: return static_cast<std::uint8_t>(lo + cpu.Y);
            case AddressingMode::Absolute: return absolute;
            case AddressingMode::AbsoluteX: return static_cast<std::uint16_t>(absolute + cpu.X);
            case AddressingMode::AbsoluteY: return static_cast<std::uint16_t>(absolute + cpu.Y);
            case AddressingMode::IndexedIndirect:
                return word(static_cast<std::uint8_t>(lo + cpu.X));
            case AddressingMode::IndirectIndexed:
                return static_cast<std::uint16_t>(word(lo) + cpu.Y);
            default: return std::nullopt;
        }
    }

    std::unique_ptr<C64Machine> m_;
    std::set<std::uint16_t> forbidden_;
};

// Every write to channel c's AUDC, AUDF and AUDV in the frame is the tone's.
void expectChannelPlays(const Frame& frame, int channel, int tone, const std::string& where) {
    const TiaVoice voice = tiaVoice(tone);
    const std::uint8_t expected[3] = {voice.audc, voice.audf, voice.audv};
    const char* names[3] = {"AUDC", "AUDF", "AUDV"};
    const std::uint8_t regs[3] = {kAudc0, kAudf0, kAudv0};
    for (int r = 0; r < 3; ++r) {
        const auto values = frame.valuesOf(static_cast<std::uint8_t>(regs[r] + channel));
        EXPECT_FALSE(values.empty()) << where << ": no write to " << names[r] << channel;
        for (std::uint8_t value : values) {
            EXPECT_EQ(value, expected[r]) << where << ": " << names[r] << channel << " for "
                                          << kTiaSounds[static_cast<std::size_t>(tone)].name;
        }
    }
}

TEST(Cartridge, IsByteForByteWhatDasmMakesOfThePlayerAndTheSong) {
    TempDir dir;
    const Song result = convertTune(climbingTune(), 3, dir);
    ASSERT_GE(distinctTones(result, kChannelSteps).size(), 10u);
    { std::ofstream(dir / "tsmsong.h", std::ios::binary) << songIncludeText(result); }
    const std::string player = std::string(CORVANE_SOURCE_DIR) + "/player";
    const std::string command = "cd '" + dir.path().string() + "' && " CORVANE_DASM " '" + player +
                                "/player.asm' -I'" + player + "' -f3 -ocart.bin >dasm.log 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(dir / "dasm.log");

    const std::string assembled = readFile(dir / "cart.bin");
    const std::string image = cartridgeImage(result);
    ASSERT_EQ(image.size(), kCartridgeSize);
    ASSERT_EQ(assembled.size(), kCartridgeSize);
    for (std::size_t i = 0; i < kCartridgeSize; ++i) {
        ASSERT_EQ(static_cast<unsigned char>(image[i]), static_cast<unsigned char>(assembled[i]))
            << "at $" << std::hex << std::uppercase << kCartridgeOrigin + i;
    }
}

TEST(Cartridge, ThePlayersToneSymbolsAreTheTablesIndexes) {
    std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/player/tones.h");
    std::vector<std::string> definitions;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != ';') definitions.push_back(line);
    }
    ASSERT_EQ(definitions.size(), kTiaSoundCount);
    for (std::size_t k = 0; k < kTiaSoundCount; ++k) {
        EXPECT_EQ(definitions[k], std::string(kTiaSounds[k].name) + " = " + std::to_string(k));
    }
}

TEST(Cartridge, PlaysTheConvertedTunesTonesStepByStep) {
    TempDir dir;
    const Song result = convertTune(climbingTune(), 1, dir);
    constexpr int kSteps = 12;
    ASSERT_GE(distinctTones(result, kSteps).size(), 6u);

    Console console(cartridgeImage(result));
    const std::vector<Frame> frames = console.run(2 * kSteps);
    ASSERT_EQ(frames.size(), 2u * kSteps);
    for (int f = 0; f < 2 * kSteps; ++f) {
        const int step = f / 2;  // mask 1: each step holds for two frames
        for (int channel : {0, 1}) {
            expectChannelPlays(
                frames[static_cast<std::size_t>(f)], channel,
                result.channels[static_cast<std::size_t>(channel)][static_cast<std::size_t>(step)]
                    .toneIndex,
                "frame " + std::to_string(f) + " step " + std::to_string(step));
        }
    }
    EXPECT_TRUE(console.forbidden().empty());
}

// Every tone on both channels, in NTSC frames, looping at the end; the
// background shows each channel's tone, black when it is silent.
TEST(Cartridge, PlaysEveryToneInNtscFramesAndLoops) {
    struct Case {
        ResolutionMask mask;
        int frames;
    };
    // Mask 0 runs past the end of the song; mask 15 past the wrap of the
    // player's 8-bit frame counter.
    for (const Case& c : {Case{0, kChannelSteps + 3}, Case{15, 16 * 20}}) {
        const auto tone1 = [](int step) { return step % 256; };
        const auto tone2 = [](int step) { return (step * 7 + 3) % 256; };
        Console console(cartridgeImage(song(c.mask, tone1, tone2)));
        const std::vector<Frame> frames = console.run(c.frames);
        ASSERT_EQ(frames.size(), static_cast<std::size_t>(c.frames));
        for (int f = 0; f < c.frames; ++f) {
            const Frame& frame = frames[static_cast<std::size_t>(f)];
            const int step = f / (c.mask + 1) % kChannelSteps;
            const std::string where = "mask " + std::to_string(c.mask) + " frame " +
                                      std::to_string(f) + " step " + std::to_string(step);
            ASSERT_EQ(frame.lines, 262) << where;
            ASSERT_EQ(frame.vsyncLines, 3) << where;
            expectChannelPlays(frame, 0, tone1(step), where);
            expectChannelPlays(frame, 1, tone2(step), where);
            const auto colours = frame.valuesOf(kColubk);
            ASSERT_GE(colours.size(), 2u) << where;
            EXPECT_EQ(colours[0] == 0, tone1(step) == 0) << where << " top colour";
            EXPECT_EQ(colours[1] == 0, tone2(step) == 0) << where << " bottom colour";
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_TRUE(console.forbidden().empty());
    }
}

}  // namespace
}  // namespace corvane
