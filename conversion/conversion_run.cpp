#include "conversion/conversion_run.h"

#include <cctype>
#include <climits>
#include <cmath>

#include "emulation/psid_loader.h"
#include "emulation/text.h"

namespace corvane {
namespace {

std::string plural(std::uint64_t n, const std::string& one, const std::string& many) {
    return groupedNumber(n) + " " + (n == 1 ? one : many);
}

// One sentence per thing the tune did that the machine leaves out.
std::vector<std::string> deviationWarnings(const ModelDeviations& d) {
    std::vector<std::string> warnings;
    if (d.undocumentedOpcodes.count) {
        std::string kinds;
        for (unsigned op = 0; op < 256; ++op) {
            if (!d.undocumentedSeen.test(op)) continue;
            kinds += (kinds.empty() ? "" : ", ") + hexByte(static_cast<std::uint8_t>(op));
        }
        warnings.push_back("the tune executed " +
                           plural(d.undocumentedOpcodes.count, "undocumented 6502 opcode",
                                  "undocumented 6502 opcodes") +
                           " (" + hexByte(d.firstUndocumentedOpcode) + " first at " +
                           hexAddress(d.undocumentedOpcodes.firstAt) + "; all seen: " + kinds +
                           "); they run here as no-ops, so its notes may be wrong");
    }
    if (d.decimalArithmetic.count) {
        warnings.push_back(
            "the tune did " +
            plural(d.decimalArithmetic.count, "addition or subtraction",
                   "additions or subtractions") +
            " in decimal mode (first at " + hexAddress(d.decimalArithmetic.firstAt) +
            "); they are computed here in binary, so values it keeps in decimal may be wrong");
    }
    if (d.brk.count) {
        // Interrupt routines often end with a jump into the KERNAL ($EA31);
        // with no ROM there, the zeroed RAM is a BRK.
        const std::uint16_t at = d.brk.firstAt;
        const bool inRom = at >= 0xE000 || (at >= 0xA000 && at < 0xC000);
        warnings.push_back(
            "the tune executed BRK " + plural(d.brk.count, "time", "times") + " (first at " +
            hexAddress(at) +
            (inRom ? ", where the C64's ROM would be; there is no ROM here, so a jump into it "
                     "ends the routine and the ROM's own work does not happen)"
                   : "); here BRK only ends the routine it is in, so the rest of that routine "
                     "did not run"));
    }
    if (d.chipReads.count) {
        warnings.push_back("the tune read the VIC or CIA registers " +
                           plural(d.chipReads.count, "time", "times") + " (" +
                           hexAddress(d.firstChipReadAddress) + " first, at " +
                           hexAddress(d.chipReads.firstAt) +
                           "); those chips are not emulated and read as plain memory, so "
                           "anything it times by them may differ");
    }
    if (d.stackLimit.count) {
        warnings.push_back("the tune's stack ran into its end " +
                           plural(d.stackLimit.count, "time", "times") + " (first at " +
                           hexAddress(d.stackLimit.firstAt) +
                           "); the stack stops there instead of wrapping, so a routine may have "
                           "returned to the wrong place");
    }
    return warnings;
}

ChannelSample sampleVoice(const C64Machine& m, const TiaSoundTable& sounds, int voice) {
    ChannelSample sample;
    sample.voice = voice + 1;
    sample.sidRegister = m.sid.voices[static_cast<std::size_t>(voice)].freq;
    sample.centiHz = static_cast<int>(std::trunc(sample.sidRegister * kFreqToCentiHz));
    sample.toneIndex = sounds.findNearestSound(sample.centiHz);
    return sample;
}

void appendLine(ChannelText& text, const TiaSound& sound) {
    text += "    .byte #";
    text += sound.name;
    text += '\n';
}

}  // namespace

int parseSubtune(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

std::uint8_t subtuneAccumulator(int subtune) {
    // Unsigned arithmetic: subtune INT_MIN must not overflow.
    return static_cast<std::uint8_t>(static_cast<unsigned>(subtune) - 1u);
}

bool isResolutionMask(int mask) {
    for (ResolutionMask known : kResolutionMasks) {
        if (mask == known) return true;
    }
    return false;
}

Result<ConversionResult> runConversion(const ConversionRequest& request, C64Machine& m,
                                       const TiaSoundTable& sounds, std::uint64_t budget) {
    if (!isResolutionMask(request.mask)) {
        return Error{"resolution mask " + std::to_string(request.mask) +
                     " is not one of 0, 1, 3, 7 and 15"};
    }
    m.deviations = ModelDeviations{};
    Result<PsidLoad> loaded = loadPsid(m, request.path, budget);
    if (!loaded) return Error{loaded.message()};
    const PsidAddresses addresses = loaded.value().addresses;

    ConversionResult result;
    result.mask = request.mask;
    result.warnings = std::move(loaded.value().warnings);

    // An init that already stayed in its own loop for the loader is reported
    // once, by the loader.
    const bool initReturned =
        callRoutine(m, addresses.init, subtuneAccumulator(request.subtune), 0, 0, budget);
    if (!initReturned && !loaded.value().initStopped) {
        result.warnings.push_back(
            "the init routine at " + hexAddress(addresses.init) + " did not return within " +
            groupedNumber(budget) + " instructions for subtune " + std::to_string(request.subtune) +
            "; it had entered a loop of its own, and the conversion went on from there");
    }
    if (addresses.play == 0) {
        result.warnings.push_back(
            "the tune's play address is 0 and its init routine set no interrupt vector, so no "
            "play routine ran and every line is SILENT");
    }
    // What init wrote to the SID is discarded; RAM keeps it.
    m.resetSidState();

    const int callsPerStep = request.mask + 1;
    const std::uint64_t totalCalls = static_cast<std::uint64_t>(kChannelSteps) * callsPerStep;
    for (auto& samples : result.samples) samples.reserve(kChannelSteps);
    for (auto& text : result.text) text.reserve(kChannelSteps * 24);

    for (int pass = 0; pass < kConversionIterations; ++pass) {
        for (int step = 0; step < kStepsPerIteration; ++step) {
            for (int call = 0; call < callsPerStep; ++call) {
                if (!callRoutine(m, addresses.play, 0, 0, 0, budget)) {
                    return Error{"tune \"" + request.path + "\": the play routine at " +
                                 hexAddress(addresses.play) + " did not return within " +
                                 groupedNumber(budget) + " instructions on play call " +
                                 groupedNumber(result.playCalls + 1) + " of " +
                                 groupedNumber(totalCalls)};
                }
                ++result.playCalls;
            }
            // Both lines of a step come from the same moment.
            const int voices[2] = {step, (step + 1) % kStepsPerIteration};
            for (std::size_t channel = 0; channel < 2; ++channel) {
                const ChannelSample sample = sampleVoice(m, sounds, voices[channel]);
                result.samples[channel].push_back(sample);
                appendLine(result.text[channel],
                           sounds[static_cast<std::size_t>(sample.toneIndex)]);
            }
        }
    }
    for (std::string& warning : deviationWarnings(m.deviations)) {
        result.warnings.push_back(std::move(warning));
    }
    return result;
}

}  // namespace corvane
