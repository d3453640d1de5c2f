#include "emulation/psid_loader.h"

#include "common/text.h"
#include "emulation/tune_file.h"

namespace corvane {
namespace {

std::uint16_t vectorAt(const C64Machine& m, std::uint16_t at) {
    return static_cast<std::uint16_t>(m.readByte(at) | m.readByte(at + 1) << 8);
}

Error noData(const std::string& name, const std::string& why) {
    return Error{tuneFileNamed(name) + " holds no C64 data: " + why};
}

// The tune into the machine by `header`, read from `file`.
Result<PsidLoad> loadWithHeader(C64Machine& m, std::span<const std::uint8_t> file,
                                const std::string& name, Result<PsidHeader> header,
                                std::uint64_t budget) {
    if (!header) return Error{header.message()};
    PsidLoad result;
    result.header = std::move(header.value());
    // Only the low byte of the 16-bit data offset field is used.
    std::size_t dataAt = result.header.dataOffset;
    PsidAddresses& addresses = result.addresses;
    addresses.load = result.header.load;
    addresses.init = result.header.init;
    addresses.play = result.header.play;

    if (dataAt >= file.size()) {
        return noData(name, "its data offset " + std::to_string(dataAt) +
                                " is at or past the end of the file (" +
                                std::to_string(file.size()) + " bytes)");
    }
    if (addresses.load == 0) {
        // The C64 data begins with its own load address, low byte first.
        if (file.size() - dataAt < 2) {
            return noData(name, "the header's load address is 0, and the two bytes at offset " +
                                    std::to_string(dataAt) +
                                    " that should give it are not in the file");
        }
        addresses.load = static_cast<std::uint16_t>(file[dataAt] | file[dataAt + 1] << 8);
        dataAt += 2;
    }

    m.ram.fill(0);
    // Straight into RAM, wrapping at 64 KiB: payload bytes in the SID window
    // do not reach the shadow.
    std::uint16_t to = addresses.load;
    for (std::size_t from = dataAt; from < file.size(); ++from) m.ram[to++] = file[from];

    if (addresses.play == 0) {
        // The tune installs its play routine as the interrupt vector at
        // $0314/$0315. Interrupt-driven tunes often never return from init but
        // stay in a main loop of their own; the vector is set by then.
        if (!callRoutine(m, addresses.init, 0, 0, 0, budget)) {
            result.initStopped = true;
            result.warnings.push_back(
                {"the init routine at " + hexAddress(addresses.init) + " did not return within " +
                     groupedNumber(budget) +
                     " instructions; it was stopped there, and the play routine is taken from the "
                     "interrupt vector it had set by then",
                 Remedy::FullC64, "stays in a loop of its own after init"});
        }
        addresses.play = vectorAt(m, 0x0314);
        // With the KERNAL switched out, the CPU jumps through $FFFE/$FFFF
        // instead, and that is where such a tune installs its routine.
        if (addresses.play == 0 && vectorAt(m, 0xFFFE) != 0) {
            addresses.play = vectorAt(m, 0xFFFE);
            result.warnings.push_back(
                {"the tune set no interrupt vector at $0314/$0315, so its play routine is taken "
                 "from the hardware vector at $FFFE/$FFFF (" +
                     hexAddress(addresses.play) + ")",
                 Remedy::FullC64, "switches the KERNAL off for its interrupt"});
        }
    }
    return result;
}

}  // namespace

Result<PsidLoad> loadPsidBytes(C64Machine& m, std::span<const std::uint8_t> file,
                               const std::string& name, std::uint64_t budget) {
    return loadWithHeader(m, file, name, parsePsidHeader(file, name), budget);
}

Result<PsidLoad> loadPsid(C64Machine& m, const TuneFile& tune, std::uint64_t budget) {
    return loadWithHeader(m, tune.bytes, tune.name, headerOf(tune), budget);
}

}  // namespace corvane
