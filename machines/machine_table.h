// The C64s a tune can run on, one row each: the name a musician types or
// picks, one line on what it is for, how to build one, and the settings it
// takes (the full C64: images of its three ROMs, each an option and a
// field). The help text, the dialog's list and fields, the man page and the
// usage errors are all read from these rows, so a third machine is its own
// file plus one row here.
//
//   const MachineChoice* c64 = findMachine("c64");
//   std::unique_ptr<TuneMachine> machine = c64->make({roms, progress});
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

    TraceWatch watch() const { return {progress, stop}; }
};

// The full C64's own options, from what a front end hands a machine.
FullC64Options fullC64Options(const MachineSettings& settings);

// A setting a machine takes from the musician: a file it reads, such as
// an image of one of the full C64's ROMs. Both front ends make their
// option, field and refusal from it; a machine with other settings is its
// own rows here, and touches neither front end.
struct MachineSetting {
    std::string_view name;     // "kernal": the option --kernal, the dialog's field
    std::string_view label;    // "&KERNAL ROM": the dialog's caption, & before its key
    std::string_view noun;     // "KERNAL": what the file chooser asks for
    std::string_view example;  // "kernal.rom", a file name for help texts
    // What the file is, for the command line's help: "an image of a C64
    // KERNAL ROM you own (8,192 bytes), for tunes that use the KERNAL".
    std::string (*help)() = nullptr;
    // The same for the dialog's tooltip: "An image of a C64 KERNAL ROM you
    // own (8,192 bytes)".
    std::string (*tip)() = nullptr;
    // Reads the file at `path` into `settings`, checked; an error says why not.
    Status (*read)(const std::filesystem::path& path, MachineSettings& settings) = nullptr;
};

struct MachineChoice {
    std::string_view name;
    std::string_view description;
    // It runs ROM images the musician gives, and reports progress.
    bool runsRomImages = false;
    // How a success line counts what the machine recorded.
    std::string_view recordedUnit;
    // How a sentence names it: "on the full C64", where `auto` chose it.
    std::string_view called;
    std::unique_ptr<TuneMachine> (*make)(const MachineSettings& settings) = nullptr;
    // The settings it takes, in the order the front ends show them.
    std::span<const MachineSetting> settings{};

    bool takes(const MachineSetting& setting) const;
};

// The rows, the default first.
std::span<const MachineChoice> machineChoices();

// The row of that name, or nullptr.
const MachineChoice* findMachine(std::string_view name);

// Every setting some machine takes, each once, in the rows' order.
std::vector<const MachineSetting*> machineSettings();

}  // namespace corvane
