/*
 * Holds the constant rows that describe each machine and the small functions that build one from a
 * MachineSettings. A front end finds a row by name, fills a MachineSettings through the read
 * functions of that row's settings, then calls make, which hands on what the new machine needs.
 * The lookups return pointers and spans into these tables, so nobody frees them and they stay
 * valid while the program runs.
 */
#include "machines/machine_table.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/text.h"
#include "emulation/minimal_machine.h"
#include "machines/auto_machine.h"

namespace corvane {

FullC64Options fullC64Options(const MachineSettings& settings) {
    FullC64Options options;
    options.roms = settings.roms;
    options.watch = settings.watch();
    return options;
}

namespace {

// Only the watch is passed on; this machine gets no ROM images even where the settings hold some.
std::unique_ptr<TuneMachine> makeMinimal(const MachineSettings& settings) {
    return std::make_unique<MinimalMachine>(kCallInstructionBudget, settings.watch());
}

std::unique_ptr<TuneMachine> makeFullC64(const MachineSettings& settings) {
    return std::make_unique<FullC64Machine>(fullC64Options(settings));
}

// The full C64's ROMs, each an image of a chip the musician owns.
template <C64Rom rom>
Status readRom(const std::filesystem::path& path, MachineSettings& settings) {
    // The ROM is a template parameter, not an argument, so that each one gets a function of the
    // plain signature that MachineSetting::read points to.
    Result<std::vector<std::uint8_t>> image = readC64Rom(rom, path);
    // The slot is written only after the image was read, so a failure leaves the earlier image in
    // place.
    if (!image) return image.error();
    std::vector<std::uint8_t>& slot = rom == C64Rom::Kernal  ? settings.roms.kernal
                                      : rom == C64Rom::Basic ? settings.roms.basic
                                                             : settings.roms.chargen;
    slot = std::move(image.value());
    return success();
}

template <C64Rom rom>
std::string romTip() {
    return "An image of a C64 " + std::string(c64RomName(rom)) + " ROM you own (" +
           groupedNumber(c64RomSize(rom)) + " bytes)";
}

std::string romBytes(C64Rom rom) { return " (" + groupedNumber(c64RomSize(rom)) + " bytes)"; }

// Shared by the c64 and auto rows, since auto may end up running the full C64 and needs the same
// images.
const MachineSetting kC64Roms[] = {
    {"kernal", "&KERNAL ROM", "KERNAL", "kernal.rom",
     [] {
         return "an image of a C64 KERNAL ROM you own" + romBytes(C64Rom::Kernal) +
                ", for tunes that use the KERNAL";
     },
     romTip<C64Rom::Kernal>, readRom<C64Rom::Kernal>},
    {"basic", "&BASIC ROM", "BASIC", "basic.rom",
     [] {
         return "an image of the C64 BASIC ROM you own" + romBytes(C64Rom::Basic) +
                ", for BASIC tunes";
     },
     romTip<C64Rom::Basic>, readRom<C64Rom::Basic>},
    {"chargen", "C&haracter ROM", "character", "chargen.rom",
     [] { return "an image of the C64 character ROM you own" + romBytes(C64Rom::Chargen); },
     romTip<C64Rom::Chargen>, readRom<C64Rom::Chargen>},
};

std::unique_ptr<TuneMachine> makeAuto(const MachineSettings& settings) {
    return std::make_unique<AutoMachine>(settings);
}

// The full C64 comes before `auto`: a remedy names the first row that runs
// ROM images.
const std::array kMachines = {
    MachineChoice{kMinimalMachineName,
                  "RAM, the 6502 and the SID's registers, fast and enough for most tunes", false,
                  "play calls", "the minimal machine", makeMinimal},
    MachineChoice{kFullC64Name,
                  "libsidplayfp's full C64 with CIAs, VIC and every opcode, for tunes the "
                  "minimal one warns about",
                  true, "frames on the full C64", "the full C64", makeFullC64, kC64Roms},
    MachineChoice{kAutoMachineName,
                  "the minimal machine, or the full C64 for a tune the minimal one would warn "
                  "about (CIA timers, the KERNAL, reads of the VIC or CIAs) or fail on",
                  true, "frames", "the minimal machine or the full C64", makeAuto, kC64Roms},
};

}  // namespace

// Settings are matched by name, not by address, so a copy of a MachineSetting is found too.
bool MachineChoice::takes(const MachineSetting& setting) const {
    for (const MachineSetting& own : settings) {
        if (own.name == setting.name) return true;
    }
    return false;
}

std::span<const MachineChoice> machineChoices() { return kMachines; }

std::vector<const MachineSetting*> machineSettings() {
    std::vector<const MachineSetting*> every;
    for (const MachineChoice& row : kMachines) {
        for (const MachineSetting& setting : row.settings) {
            // c64 and auto share their ROM rows, so without this check kernal, basic and chargen
            // would each be listed twice.
            const bool known =
                std::any_of(every.begin(), every.end(),
                            [&](const MachineSetting* s) { return s->name == setting.name; });
            if (!known) every.push_back(&setting);
        }
    }
    return every;
}

const MachineChoice* findMachine(std::string_view name) {
    // The match is exact, case included: "C64" finds nothing.
    for (const MachineChoice& row : kMachines) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

}  // namespace corvane
