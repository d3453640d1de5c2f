// A tune made from a table, for whole conversions of hand-made music: init
// writes a few SID registers once (volume, envelopes, pulse width), and the
// play routine copies one row of the table into chosen registers each frame.
//
//   FrameTableTune tune;
//   tune.initWrites = {{24, 0x0F}, {5, 0x09}, {6, 0xA6}};
//   tune.registers = {0, 1, 4};              // voice 1 frequency and control
//   tune.rows.push_back({0x45, 0x1D, 0x41});  // one row per frame
//   Result<Conversion> c = tune.convert(&kAudible);
//
// Init sits at $1000, play at $1040, the table at $2000. After the last row
// the routine reads zeros.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "conversion/conversion_run.h"
#include "emulation/minimal_machine.h"
#include "support/conversion_tunes.h"

namespace corvane::testing {

inline constexpr std::uint16_t kFrameTableAt = 0x2000;
inline constexpr std::uint8_t kTablePointer = 0xFB;  // and $FC

struct FrameTableTune {
    std::vector<std::pair<unsigned, std::uint8_t>> initWrites;
    std::vector<unsigned> registers;
    std::vector<std::vector<std::uint8_t>> rows;
    std::uint16_t flags = 0;  // clock in bits 2-3: 1 PAL, 2 NTSC

    PsidBuilder build() const {
        Code init;
        for (const auto& [reg, value] : initWrites) {
            init.insert(init.end(), {0xA9, value, 0x8D, static_cast<std::uint8_t>(reg), 0xD4});
        }
        init.insert(init.end(), {0xA9, static_cast<std::uint8_t>(kFrameTableAt), 0x85,
                                 kTablePointer, 0xA9, static_cast<std::uint8_t>(kFrameTableAt >> 8),
                                 0x85, static_cast<std::uint8_t>(kTablePointer + 1), kRts});
        Code play = {0xA0, 0x00};  // LDY #0
        for (const unsigned reg : registers) {
            // LDA (table),Y : STA $D4rr : INY
            play.insert(play.end(),
                        {0xB1, kTablePointer, 0x8D, static_cast<std::uint8_t>(reg), 0xD4, 0xC8});
        }
        // The pointer moves on by one row.
        play.insert(
            play.end(),
            {0x18, 0xA5, kTablePointer, 0x69, static_cast<std::uint8_t>(registers.size()), 0x85,
             kTablePointer, 0x90, 0x02, 0xE6, static_cast<std::uint8_t>(kTablePointer + 1), kRts});
        PsidBuilder tune = tuneWith(init, play);
        tune.flags = flags;
        tune.code.resize(kFrameTableAt - kInitAt, 0);
        for (const auto& row : rows) tune.code.insert(tune.code.end(), row.begin(), row.end());
        return tune;
    }

    Result<Conversion> convert(const Arrangement* arrangement = &kRotate,
                               Transposition transposition = {},
                               const Tempo* tempo = &kTempo2600) const {
        MinimalMachine machine(kTestBudget);
        const TiaSoundTable sounds;
        const ConversionRequest request{"table.sid", 1, 0, arrangement, transposition, {}, tempo};
        return runConversion(TuneFile{"table.sid", build().bytes()}, request, machine, sounds);
    }
};

// A row writing voice 1's frequency and control, for registers {0, 1, 4}.
inline std::vector<std::uint8_t> voice1Row(std::uint16_t freq, std::uint8_t control) {
    return {static_cast<std::uint8_t>(freq), static_cast<std::uint8_t>(freq >> 8), control};
}

// Init writes for a loud pulse voice 1: volume 15, attack 0, decay 9,
// sustain 10, release 6, pulse width 50 %.
inline std::vector<std::pair<unsigned, std::uint8_t>> loudPulseVoice1() {
    return {{24, 0x0F}, {5, 0x09}, {6, 0xA6}, {3, 0x08}};
}

}  // namespace corvane::testing
