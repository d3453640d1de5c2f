// Loads a tune in the PSID layout (a ".sid" file) into a machine.
//
// The header (psid_header.h) must say "PSID" or "RSID"; the machine then
// needs only the data offset (byte 7 alone) and the big-endian load, init and
// play addresses at bytes 8, 10 and 12. The C64 data is copied
// straight into cleared RAM (not through the SID window decode), wrapping at
// $FFFF. A play address of 0 means the tune installs its own interrupt
// routine: init is run once and play is taken from the vector it set.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "emulation/c64_machine.h"
#include "emulation/cpu6502.h"
#include "emulation/psid_header.h"
#include "emulation/tune_file.h"

namespace corvane {

struct PsidAddresses {
    std::uint16_t load = 0;
    std::uint16_t init = 0;
    std::uint16_t play = 0;
};

struct PsidLoad {
    PsidHeader header;
    PsidAddresses addresses;
    // What the loader had to work around, one sentence each.
    std::vector<Warning> warnings;
    // The loader ran init to find play, and init spent its budget.
    bool initStopped = false;
};

// `name` is how messages refer to the tune (its path).
Result<PsidLoad> loadPsidBytes(C64Machine& m, std::span<const std::uint8_t> file,
                               const std::string& name,
                               std::uint64_t budget = kCallInstructionBudget);

// The same with the header kept with the tune, where it is.
Result<PsidLoad> loadPsid(C64Machine& m, const TuneFile& tune,
                          std::uint64_t budget = kCallInstructionBudget);

}  // namespace corvane
