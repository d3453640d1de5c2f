#include "machines/machine_table.h"

#include <array>
#include <utility>

#include "emulation/minimal_machine.h"
#include "machines/auto_machine.h"

namespace corvane {

namespace {

std::unique_ptr<TuneMachine> makeMinimal(const MachineSettings& settings) {
    return std::make_unique<MinimalMachine>(kCallInstructionBudget,
                                            TraceWatch{settings.progress, settings.stop});
}

std::unique_ptr<TuneMachine> makeFullC64(const MachineSettings& settings) {
    FullC64Options options;
    options.roms = settings.roms;
    options.progress = settings.progress;
    options.stop = settings.stop;
    return std::make_unique<FullC64Machine>(std::move(options));
}

std::unique_ptr<TuneMachine> makeAuto(const MachineSettings& settings) {
    return std::make_unique<AutoMachine>(settings);
}

// The full C64 comes before `auto`: a remedy names the first row that runs
// ROM images.
constexpr std::array kMachines = {
    MachineChoice{kMinimalMachineName,
                  "RAM, the 6502 and the SID's registers, fast and enough for most tunes", false,
                  "play calls", makeMinimal},
    MachineChoice{kFullC64Name,
                  "libsidplayfp's full C64 with CIAs, VIC and every opcode, for tunes the "
                  "minimal one warns about",
                  true, "frames on the full C64", makeFullC64},
    MachineChoice{kAutoMachineName,
                  "the minimal machine, or the full C64 for a tune the minimal one would warn "
                  "about (CIA timers, the KERNAL, reads of the VIC or CIAs) or fail on",
                  true, "frames", makeAuto},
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
