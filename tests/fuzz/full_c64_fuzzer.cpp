// libFuzzer target: any bytes as a tune on the full C64. Corvane's header
// check must refuse what libsidplayfp cannot read safely, and whatever it
// lets through must load and run its first frames without a crash, however
// wild the header or the 6502 code. The run is bounded by frames (a few
// video frames, about 20,000 cycles each), not by time, so every input
// costs the same and a hang is a real one.
//
// libsidplayfp itself comes from the system, uninstrumented: a read past a
// buffer inside it shows as a crash only when it leaves mapped memory, so
// the header check (instrumented here) is the fence that counts.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sidplay/full_c64_machine.h"

namespace {

constexpr std::size_t kFuzzFrames = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const TuneFile tune{"fuzz.sid", std::vector<std::uint8_t>(data, data + size)};
    // The last byte picks the song, as a musician's --subtune would.
    const int subtune = size ? data[size - 1] % 4 : 1;
    FullC64Machine machine;
    (void)machine.trace(tune, {subtune, kFuzzFrames});
    return 0;
}
