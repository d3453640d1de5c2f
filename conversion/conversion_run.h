// The conversion run: load the tune, run its init for the chosen subtune,
// then call its play routine as the C64 would once a frame and, after every
// mask + 1 calls, sample two of the three SID voice frequencies and match
// each to the nearest TIA tone.
//
// 597 passes of three steps give 1,791 samples per TIA channel. The channels
// visit the voices in rotation, channel 1 in the order 1, 2, 3 and channel 2
// in the order 2, 3, 1, so at every step they play two different voices.
//
// The run only computes: it returns the two channel tables (or an error) and
// writes nothing; the front end writes the include file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/tia_sound_table.h"
#include "emulation/c64_machine.h"
#include "emulation/cpu6502.h"
#include "emulation/result.h"

namespace corvane {

// SID frequency register value to hundredths of a hertz: the oscillator adds
// the register to a 24-bit phase once per clock, and 6.097 is a 1.0227 MHz
// (NTSC) clock over 2^24, times 100. A PAL tune thus reads about 4 % sharp;
// the constant is kept, so a tune converts to the same tables everywhere.
inline constexpr double kFreqToCentiHz = 6.097;
inline constexpr int kConversionIterations = 597;
inline constexpr int kStepsPerIteration = 3;
inline constexpr int kChannelSteps = kConversionIterations * kStepsPerIteration;  // 1,791

// The extra play calls per sample; also the value written as SIDRES_AND_VAL.
using ResolutionMask = int;
inline constexpr std::array<ResolutionMask, 5> kResolutionMasks = {0, 1, 3, 7, 15};

struct ConversionRequest {
    std::string path;
    int subtune = 1;
    ResolutionMask mask = 0;
};

// One sampled voice of one step of one channel.
struct ChannelSample {
    int voice = 0;                  // 1-3
    std::uint16_t sidRegister = 0;  // the voice's freq register
    int centiHz = 0;                // trunc(sidRegister * kFreqToCentiHz)
    int toneIndex = 0;              // nearest entry of the tone table
};

// The accumulated "    .byte #NAME\n" lines of one TIA channel.
using ChannelText = std::string;

struct ConversionResult {
    ResolutionMask mask = 0;
    std::array<std::vector<ChannelSample>, 2> samples;  // 1,791 per channel
    std::array<ChannelText, 2> text;
    std::uint64_t playCalls = 0;
    // What the tune did that the emulated machine does not model, one
    // sentence each. The tables stand as computed.
    std::vector<std::string> warnings;
};

// The subtune text read leniently, as a C runtime reads a decimal: leading
// white space and one sign are skipped, digits are taken up to the first
// non-digit, no digits give 0, and a value beyond the int range is clamped
// to INT_MIN or INT_MAX.
int parseSubtune(std::string_view text);

// The accumulator value the init routine is called with: (subtune - 1) AND $FF.
std::uint8_t subtuneAccumulator(int subtune);

bool isResolutionMask(int mask);

Result<ConversionResult> runConversion(const ConversionRequest& request, C64Machine& m,
                                       const TiaSoundTable& sounds,
                                       std::uint64_t budget = kCallInstructionBudget);

}  // namespace corvane
