/*
 * Turns the machine's tally of what a tune did outside its model into warnings for the user. Each
 * kind of deviation with a nonzero count adds one warning, in a fixed order: a full sentence with
 * the count and the first place, the remedy, and a short phrase naming the cause. The helpers
 * above supply the wording, and the tally itself is only read.
 */
#include "emulation/c64_machine.h"

#include "common/text.h"

namespace corvane {

namespace {

// The ROM a C64 has at `at` ("KERNAL", "BASIC ROM"), or "" where it has RAM.
std::string romAt(std::uint16_t at) {
    // $C000-$DFFF lies between the two ROMs and falls through to the empty string, which callers
    // take as "no ROM here".
    if (at >= 0xE000) return "KERNAL";
    if (at >= 0xA000 && at < 0xC000) return "BASIC ROM";
    return "";
}

// What a BRK at `at` stands for on a C64: mostly a jump into its ROM.
std::string brkLeavesModel(std::uint16_t at) {
    const std::string where = " (" + hexAddress(at) + ")";
    // These exits lie in the KERNAL's range, so they must be tested before romAt, which would
    // report them as plain calls. $EA31 ends an interrupt, $E000 calls the KERNAL, and $1000 just
    // runs a BRK.
    for (const std::uint16_t exit : {0xEA31, 0xEA34, 0xEA7E, 0xEA81, 0xFEBC}) {
        if (at == exit) return "ends its interrupt in the KERNAL" + where;
    }
    const std::string rom = romAt(at);
    return (rom.empty() ? "runs a BRK" : "calls the " + rom) + where;
}

// Only exactly 1 takes the singular; 0 would take the plural, though the callers here ask only
// about nonzero counts.
std::string plural(std::uint64_t n, const std::string& one, const std::string& many) {
    return groupedNumber(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::vector<Warning> deviationWarnings(const ModelDeviations& d) {
    std::vector<Warning> warnings;
    // The first opcode and first address hold something meaningful only once the count is nonzero,
    // and the same goes for the other counters.
    if (d.undocumentedOpcodes.count) {
        std::string kinds;
        // The index is wider than a byte because a byte would wrap from 255 to 0 and the loop
        // would never end. The list comes out in opcode order, not in the order run, which is why
        // the sentence names the first one separately.
        for (unsigned op = 0; op < 256; ++op) {
            if (!d.undocumentedSeen.test(op)) continue;
            kinds += (kinds.empty() ? "" : ", ") + hexByte(static_cast<std::uint8_t>(op));
        }
        warnings.push_back({"the tune executed " +
                                plural(d.undocumentedOpcodes.count, "undocumented 6502 opcode",
                                       "undocumented 6502 opcodes") +
                                " (" + hexByte(d.firstUndocumentedOpcode) + " first at " +
                                hexAddress(d.undocumentedOpcodes.firstAt) + "; all seen: " + kinds +
                                "); they run here as no-ops, so its notes may be wrong",
                            Remedy::FullC64, "runs undocumented 6502 opcodes"});
    }
    // Setting the decimal flag alone does not count; an ADC or SBC must run while it is set.
    if (d.decimalArithmetic.count) {
        warnings.push_back(
            {"the tune did " +
                 plural(d.decimalArithmetic.count, "addition or subtraction",
                        "additions or subtractions") +
                 " in decimal mode (first at " + hexAddress(d.decimalArithmetic.firstAt) +
                 "); they are computed here in binary, so values it keeps in decimal may be wrong",
             Remedy::FullC64, "computes in decimal mode"});
    }
    if (d.brk.count) {
        // Interrupt routines often end with a jump into the KERNAL ($EA31);
        // with no ROM there, the zeroed RAM is a BRK.
        const std::uint16_t at = d.brk.firstAt;
        // Chooses the explanation from the first BRK's address alone, even if later ones ran
        // elsewhere.
        const bool inRom = !romAt(at).empty();
        warnings.push_back(
            {"the tune executed BRK " + plural(d.brk.count, "time", "times") + " (first at " +
                 hexAddress(at) +
                 (inRom ? ", where the C64's ROM would be; there is no ROM here, so a jump into it "
                          "ends the routine and the ROM's own work does not happen)"
                        : "); here BRK only ends the routine it is in, so the rest of that routine "
                          "did not run"),
             Remedy::FullC64, brkLeavesModel(at)});
    }
    if (d.chipReads.count) {
        // Two addresses are reported: the register read, then the instruction that read it. The
        // machine counts only $D000-$D3FF and $DC00-$DDFF, so one comparison with $DC00 tells VIC
        // from CIA. A tune that reads both is described by whichever it read first.
        warnings.push_back({"the tune read the VIC or CIA registers " +
                                plural(d.chipReads.count, "time", "times") + " (" +
                                hexAddress(d.firstChipReadAddress) + " first, at " +
                                hexAddress(d.chipReads.firstAt) +
                                "); those chips are not emulated and read as plain memory, so "
                                "anything it times by them may differ",
                            Remedy::FullC64,
                            std::string("reads the ") +
                                (d.firstChipReadAddress >= 0xDC00 ? "CIA" : "VIC") + " (" +
                                hexAddress(d.firstChipReadAddress) + ")"});
    }
    // Covers both ends: a push with S at $00 and a pull with S at $FF.
    if (d.stackLimit.count) {
        warnings.push_back(
            {"the tune's stack ran into its end " + plural(d.stackLimit.count, "time", "times") +
                 " (first at " + hexAddress(d.stackLimit.firstAt) +
                 "); the stack stops there instead of wrapping, so a routine may have "
                 "returned to the wrong place",
             Remedy::FullC64, "runs its stack into its end"});
    }
    // Empty exactly when ModelDeviations::any() is false; a new counter needs a branch here and a
    // term there to keep the two in step.
    return warnings;
}

}  // namespace corvane
