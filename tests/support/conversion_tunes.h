// Small hand-assembled tunes for the conversion tests. Each has its init
// routine at $1000 and its play routine at $1040, and a machine of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/conversion_run.h"
#include "emulation/minimal_machine.h"
#include "support/psid_builder.h"
#include "support/temp_dir.h"

namespace corvane::testing {

inline constexpr std::uint16_t kInitAt = 0x1000;
inline constexpr std::uint16_t kPlayAt = 0x1040;

// A budget small enough that a routine stuck in a loop is stopped at once.
inline constexpr std::uint64_t kTestBudget = 10'000;

using Code = std::vector<std::uint8_t>;

inline Code join(std::initializer_list<Code> parts) {
    Code all;
    for (const Code& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// LDA #lo : STA freq-low ; LDA #hi : STA freq-high, for voice 1-3.
inline Code setVoiceFreq(int voice, std::uint16_t freq) {
    const auto reg = static_cast<std::uint8_t>((voice - 1) * 7);
    return {0xA9,
            static_cast<std::uint8_t>(freq),
            0x8D,
            reg,
            0xD4,
            0xA9,
            static_cast<std::uint8_t>(freq >> 8),
            0x8D,
            static_cast<std::uint8_t>(reg + 1),
            0xD4};
}

inline constexpr std::uint8_t kRts = 0x60;

inline PsidBuilder tuneWith(const Code& init, const Code& play) {
    PsidBuilder tune;
    tune.load = kInitAt;
    tune.init = kInitAt;
    tune.play = kPlayAt;
    tune.code = init;
    tune.code.resize(kPlayAt - kInitAt, 0);
    tune.code.insert(tune.code.end(), play.begin(), play.end());
    return tune;
}

// Voice 1's frequency high byte climbs by `step` every play call, so tunes
// of different steps make different songs.
inline PsidBuilder climbing(std::uint8_t step) {
    return tuneWith({kRts}, {0x18, 0xA5, 0xF0, 0x69, step, 0x85, 0xF0, 0x8D, 0x01, 0xD4, 0x60});
}

// The writes of a play routine that holds voice 1 at $1000 (LEAD_H3), voice
// 2 at $2000 (SQUARE_H4_1) and voice 3 at $0400 (NOISE_H1); 30 bytes.
inline Code steadyChordWrites() {
    return join({setVoiceFreq(1, 0x1000), setVoiceFreq(2, 0x2000), setVoiceFreq(3, 0x0400)});
}

inline Code steadyChordPlay() { return join({steadyChordWrites(), {kRts}}); }

// Writes a tune into a fresh folder and converts it on a machine of its own,
// which later conversions of the same run reuse.
class TuneRun {
  public:
    explicit TuneRun(std::uint64_t budget = kTestBudget) : machine_(budget) {}

    Result<Conversion> convert(const PsidBuilder& tune, int mask = 0, int subtune = 1) {
        const std::filesystem::path path = tune.writeTo(dir_ / "tune.sid");
        return runConversion({path.string(), subtune, mask}, machine_, sounds_);
    }
    const TiaSoundTable& sounds() const { return sounds_; }
    C64Machine& machine() { return machine_.machine(); }
    const TempDir& dir() const { return dir_; }

  private:
    TempDir dir_;
    MinimalMachine machine_;
    TiaSoundTable sounds_;
};

// A channel's table as the include file writes it, one "    .byte #NAME" line a step.
inline std::string tableText(const Song& song, std::size_t channel) {
    std::string text;
    for (const SongStep& step : song.channels[channel]) {
        text += "    .byte #" +
                std::string(kTiaSounds[static_cast<std::size_t>(step.toneIndex)].name) + "\n";
    }
    return text;
}

// For messages: passes when `text` holds `part`, and shows both when not.
inline ::testing::AssertionResult contains(const std::string& text, const std::string& part) {
    if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << '"' << text << "\" lacks \"" << part << '"';
}

inline std::string repeatLine(const std::string& name, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += "    .byte #" + name + "\n";
    return text;
}

// Three steps of a channel under rotate, repeated for all 597 passes.
inline std::string rotation(const char* a, const char* b, const char* c) {
    const std::string three = repeatLine(a, 1) + repeatLine(b, 1) + repeatLine(c, 1);
    std::string text;
    for (int pass = 0; pass < kConversionIterations; ++pass) text += three;
    return text;
}

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace corvane::testing
