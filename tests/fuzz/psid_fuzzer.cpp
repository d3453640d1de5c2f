// libFuzzer target: any bytes as a tune file. The loader must refuse or load
// them, and the tune's init and first play calls must run without touching
// memory outside the machine, however wild the 6502 code is. A small
// instruction budget keeps each input quick; a tune that spends it is simply
// stopped, as the converter does.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "emulation/c64_machine.h"
#include "emulation/cpu6502.h"
#include "emulation/psid_loader.h"

namespace {

constexpr std::uint64_t kFuzzBudget = 20'000;
constexpr int kPlayCalls = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    auto m = std::make_unique<C64Machine>();
    const std::span<const std::uint8_t> file(data, size);
    Result<PsidLoad> loaded = loadPsidBytes(*m, file, "fuzz.sid", kFuzzBudget);
    if (!loaded) return 0;

    const PsidAddresses& at = loaded.value().addresses;
    // The subtune number goes to init in A; take it from the file's last byte.
    const std::uint8_t subtune = size ? data[size - 1] : 0;
    (void)callRoutine(*m, at.init, subtune, 0, 0, kFuzzBudget);
    m->resetSidState();
    for (int call = 0; call < kPlayCalls; ++call)
        (void)callRoutine(*m, at.play, 0, 0, 0, kFuzzBudget);
    return 0;
}
