// libFuzzer target: any bytes as a tune, converted end to end. The machine
// runs the fuzzed tune at a small budget, either arrangement makes its song
// (transposed or not), and every output is built from it: the include text, the CSV and the
// cartridge always, the WAV for one input in eight (it is the slowest), and
// for another one in eight the TIATracker module, its file and its WAV.
// Nothing may read or write outside its buffers, whatever the tune does.
#include <cstddef>
#include <cstdint>

#include "conversion/conversion_run.h"
#include "emulation/minimal_machine.h"
#include "output/cartridge.h"
#include "output/output_table.h"
#include "output/song_include.h"
#include "output/step_report.h"
#include "output/wav_preview.h"

namespace {

constexpr std::uint64_t kFuzzBudget = 1'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const TuneFile tune{"fuzz.sid", std::vector<std::uint8_t>(data, data + size)};
    const std::uint8_t last = size ? data[size - 1] : 0;
    // The last byte picks the subtune, the resolution (1:1 or 1:2), the
    // arrangement and a transposition (none, a fixed shift, or the search).
    ConversionRequest request{"", last >> 5, last & 1};
    request.arrangement = last & 0x10 ? &kAudible : &kRotate;
    const int shift = size > 1 ? data[size - 2] % 4 : 0;
    if (shift == 1) request.transposition.semitones = -2.5;
    if (shift == 2) request.transposition.semitones = 13.0;
    if (shift == 3) request.transposition.automatic = true;
    request.module = (last & 0x0E) == 0x0C;
    MinimalMachine machine(kFuzzBudget);
    const TiaSoundTable sounds;
    Result<Conversion> converted = runConversion(tune, request, machine, sounds);
    if (!converted) return 0;
    const Song& song = converted.value().song;
    if (songIncludeText(song).empty() || stepReportCsv(song).empty() ||
        cartridgeImage(song).size() != kCartridgeSize) {
        __builtin_trap();
    }
    if ((last & 0x0E) == 0x0E && !previewWav(song)) __builtin_trap();
    // A module too large for the replayer is refused in words; any other
    // failure, or none built where one was asked for, is a fault.
    if (request.module) {
        if (!converted.value().module) __builtin_trap();
        for (const OutputChoice& row : furtherOutputs()) {
            if (row.module) (void)row.bytes(converted.value());
        }
    }
    return 0;
}
