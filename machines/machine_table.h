// The C64s a tune can run on, one row each: the name a musician types or
// picks, one line on what it is for, and how to build one. The help text,
// the dialog's list, the man page and the usage error for an unknown name
// are all read from these rows, so a third machine is its own file plus one
// row here.
//
//   const MachineChoice* c64 = findMachine("c64");
//   std::unique_ptr<TuneMachine> machine = c64->make({roms, progress});
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "emulation/sid_trace.h"
#include "sidplay/c64_roms.h"
#include "sidplay/full_c64_machine.h"

namespace corvane {

// The names of the two machines `auto` chooses between.
inline constexpr std::string_view kMinimalMachineName = "minimal";
inline constexpr std::string_view kFullC64Name = "c64";
// The row that chooses one of them for each tune.
inline constexpr std::string_view kAutoMachineName = "auto";

// What a front end hands a machine it builds: ROM images (for a machine
// that runs them) and a progress callback (for one that takes seconds).
struct MachineSettings {
    C64RomImages roms;
    TraceProgress progress;
    // Set from another thread, it ends the run between two frames.
    const std::atomic<bool>* stop = nullptr;
};

struct MachineChoice {
    std::string_view name;
    std::string_view description;
    // It runs ROM images the musician gives, and reports progress.
    bool runsRomImages = false;
    // How a success line counts what the machine recorded.
    std::string_view recordedUnit;
    std::unique_ptr<TuneMachine> (*make)(const MachineSettings& settings) = nullptr;
};

// The rows, the default first.
std::span<const MachineChoice> machineChoices();

// The row of that name, or nullptr.
const MachineChoice* findMachine(std::string_view name);

}  // namespace corvane
