#include "conversion/arrangement.h"

#include <array>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace corvane {

Song arrangeRotate(const SidTrace& trace, ResolutionMask mask, const TiaSoundTable& sounds,
                   double semitones, int steps) {
    // exp2(0) is exactly 1, so the untransposed pitches keep every bit.
    const double shift = std::exp2(semitones / 12.0);
    // A voice mostly holds its pitch from step to step, and a tune plays few
    // distinct pitches: each is matched against the table once.
    std::unordered_map<int, int> nearest;
    std::array<std::pair<int, int>, kSidVoices> lastMatch;
    lastMatch.fill({-1, 0});
    Song song;
    song.mask = mask;
    const std::size_t framesPerStep = static_cast<std::size_t>(mask) + 1;
    for (auto& channel : song.channels) channel.reserve(static_cast<std::size_t>(steps));
    for (int step = 0; step < steps; ++step) {
        // Both channels read the same moment: the last frame of the step.
        const std::size_t frame = (static_cast<std::size_t>(step) + 1) * framesPerStep - 1;
        const SidRegisters none{};
        const SidRegisters& sid = frame < trace.frames.size() ? trace.frames[frame].sid : none;
        const int voices[2] = {step % kStepsPerIteration, (step + 1) % kStepsPerIteration};
        for (std::size_t channel = 0; channel < 2; ++channel) {
            SongStep s;
            s.voice = voices[channel] + 1;
            s.sidRegister = sid.voices[static_cast<std::size_t>(voices[channel])].freq;
            s.centiHz = static_cast<int>(std::trunc(s.sidRegister * kFreqToCentiHz * shift));
            auto& [lastCentiHz, lastTone] = lastMatch[static_cast<std::size_t>(voices[channel])];
            if (s.centiHz != lastCentiHz) {
                auto [known, added] = nearest.try_emplace(s.centiHz, 0);
                if (added) known->second = sounds.findNearestSound(s.centiHz);
                lastCentiHz = s.centiHz;
                lastTone = known->second;
            }
            s.toneIndex = lastTone;
            song.channels[channel].push_back(s);
        }
    }
    return song;
}

}  // namespace corvane
