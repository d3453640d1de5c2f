#include "conversion/tempo.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace corvane {
namespace {

StepFrames at2600Tempo(ResolutionMask mask, const SidClock&, std::size_t count) {
    const std::size_t framesPerStep = static_cast<std::size_t>(mask) + 1;
    std::vector<std::size_t> last(count);
    for (std::size_t k = 0; k < last.size(); ++k) last[k] = (k + 1) * framesPerStep - 1;
    return StepFrames(mask, std::move(last));
}

std::size_t covering2600(std::size_t frames, ResolutionMask mask, const SidClock&) {
    const std::size_t framesPerStep = static_cast<std::size_t>(mask) + 1;
    return (frames + framesPerStep - 1) / framesPerStep;
}

// In thousandths of a hertz both rates are whole numbers, so the frame that
// ends a step is found without rounding.
std::uint64_t milliHz(double hz) { return static_cast<std::uint64_t>(std::llround(hz * 1000.0)); }

StepFrames atTuneTempo(ResolutionMask mask, const SidClock& clock, std::size_t count) {
    // Frame f begins at f / c64 seconds, and step k ends at (k + 1) (mask +
    // 1) / 59.94 seconds.
    const std::uint64_t c64 = milliHz(clock.frameHz);
    const std::uint64_t atari = milliHz(kAtariFrameHz);
    const std::uint64_t framesPerStep = static_cast<std::uint64_t>(mask) + 1;
    std::vector<std::size_t> last(count);
    for (std::size_t k = 0; k < last.size(); ++k) {
        const std::uint64_t end = (k + 1) * framesPerStep * c64;
        // The frames that began before the step's end: ceil(end / atari).
        const std::uint64_t begun = (end + atari - 1) / atari;
        last[k] = static_cast<std::size_t>(begun == 0 ? 0 : begun - 1);
    }
    return StepFrames(mask, std::move(last));
}

std::size_t coveringTuneTempo(std::size_t frames, ResolutionMask mask, const SidClock& clock) {
    // The fewest steps n whose last frame, ceil(n (mask + 1) c64 / atari) -
    // 1, reaches frame `frames` - 1.
    if (frames == 0) return 0;
    const std::uint64_t span = (static_cast<std::uint64_t>(mask) + 1) * milliHz(clock.frameHz);
    return static_cast<std::size_t>((frames - 1) * milliHz(kAtariFrameHz) / span + 1);
}

}  // namespace

StepFrames::StepFrames(ResolutionMask mask, std::vector<std::size_t> lastFrames)
    : mask_(mask), last_(std::move(lastFrames)) {}

const Tempo kTempo2600{"2600",
                       "one C64 frame per 2600 frame, the include format's classic tempo (a PAL "
                       "tune plays 1.2 times fast)",
                       at2600Tempo, covering2600};
const Tempo kTuneTempo{"tune",
                       "the tune's own tempo, each step holding what the tune plays by the time "
                       "the 2600 reaches it",
                       atTuneTempo, coveringTuneTempo};

const Tempo* findTempo(std::string_view name) {
    for (const Tempo* tempo : kTempos) {
        if (tempo->name == name) return tempo;
    }
    return nullptr;
}

}  // namespace corvane
