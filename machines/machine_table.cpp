#include "machines/machine_table.h"

#include <array>
#include <utility>

#include "emulation/minimal_machine.h"

namespace corvane {

namespace {

std::unique_ptr<TuneMachine> makeMinimal(const MachineSettings&) {
    return std::make_unique<MinimalMachine>();
}

std::unique_ptr<TuneMachine> makeFullC64(const MachineSettings& settings) {
    FullC64Options options;
    options.roms = settings.roms;
    options.progress = settings.progress;
    return std::make_unique<FullC64Machine>(std::move(options));
}

constexpr std::array kMachines = {
    MachineChoice{"minimal",
                  "RAM, the 6502 and the SID's registers, fast and enough for most tunes", false,
                  "play calls", makeMinimal},
    MachineChoice{"c64",
                  "libsidplayfp's full C64 with CIAs, VIC and every opcode, for tunes the "
                  "minimal one warns about",
                  true, "frames on the full C64", makeFullC64},
};

}  // namespace

std::span<const MachineChoice> machineChoices() { return kMachines; }

const MachineChoice* findMachine(std::string_view name) {
    for (const MachineChoice& row : kMachines) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

}  // namespace corvane
