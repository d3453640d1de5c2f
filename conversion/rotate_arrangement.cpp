/*
 * Turns a recorded SID trace into a two-channel song in two phases. Construction walks the steps
 * once and keeps just a voice number and frequency register per channel; `song` then scales those
 * reads to a key and looks up the nearest tone for each. Since `song` changes no member, one
 * prepared arranger can be asked for several keys without going back to the trace.
 */
#include "conversion/rotate_arrangement.h"

#include <array>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane {
namespace {

// The registers each channel reads, step by step; the key is applied later.
class RotateArranger final : public Arranger {
  public:
    RotateArranger(const SidTrace& trace, const StepFrames& steps, const TiaSoundTable& sounds)
        : sounds_(sounds), mask_(steps.mask()) {
        reads_.reserve(steps.size());
        for (std::size_t step = 0; step < steps.size(); ++step) {
            // Both channels read the same moment: the frame the step is judged at.
            const std::size_t frame = steps.last(step);
            // Stands in for a frame past the end of a short trace, so such a step reads frequency
            // 0 rather than out of bounds.
            const SidRegisters none{};
            const SidRegisters& sid = frame < trace.frames.size() ? trace.frames[frame].sid : none;
            // Step 0 takes voices 0 and 1, step 1 voices 1 and 2, step 2 voices 2 and 0.
            const int voices[2] = {static_cast<int>(step % kStepsPerIteration),
                                   static_cast<int>((step + 1) % kStepsPerIteration)};
            std::array<Read, 2> read{};
            for (std::size_t channel = 0; channel < 2; ++channel) {
                read[channel] = {voices[channel],
                                 sid.voices[static_cast<std::size_t>(voices[channel])].freq};
            }
            reads_.push_back(read);
        }
    }

    Song song(double semitones) const override {
        // exp2(0) is exactly 1, so the untransposed pitches keep every bit.
        const double shift = std::exp2(semitones / 12.0);
        // A voice mostly holds its pitch from step to step, and a tune plays
        // few distinct pitches: each is matched against the table once.
        std::unordered_map<int, int> nearest;
        // Indexed by voice, not channel, because a voice changes channel between steps. The -1 can
        // equal no computed pitch, so a voice's first step always goes on to the map.
        std::array<std::pair<int, int>, kSidVoices> lastMatch;
        lastMatch.fill({-1, 0});
        Song song;
        song.mask = mask_;
        for (auto& channel : song.channels) channel.reserve(reads_.size());
        for (const auto& read : reads_) {
            for (std::size_t channel = 0; channel < 2; ++channel) {
                const auto [voice, freq] = read[channel];
                SongStep s;
                s.voice = voice + 1;
                s.sidRegister = freq;
                // Truncation comes after the shift: register 100 gives 609 untransposed and 1219
                // an octave up, not twice 609.
                s.centiHz = static_cast<int>(std::trunc(s.sidRegister * kFreqToCentiHz * shift));
                auto& [lastCentiHz, lastTone] = lastMatch[static_cast<std::size_t>(voice)];
                if (s.centiHz != lastCentiHz) {
                    // The 0 is a placeholder, overwritten at once when the pitch is new.
                    auto [known, added] = nearest.try_emplace(s.centiHz, 0);
                    if (added) known->second = sounds_.findNearestSound(s.centiHz);
                    lastCentiHz = s.centiHz;
                    lastTone = known->second;
                }
                s.toneIndex = lastTone;
                song.channels[channel].push_back(s);
            }
        }
        return song;
    }

  private:
    struct Read {
        int voice;  // 0-2
        std::uint16_t freq;
    };
    // Held by reference, so the table must outlive the arranger; the trace and steps are needed
    // only during construction.
    const TiaSoundTable& sounds_;
    ResolutionMask mask_;
    std::vector<std::array<Read, 2>> reads_;
};

std::unique_ptr<Arranger> prepareRotate(const ArrangementInput& input) {
    return std::make_unique<RotateArranger>(input.trace, input.steps, input.sounds);
}

}  // namespace

const Arrangement kRotate{"rotate",
                          "the voices take turns on the two channels, read from their frequency "
                          "registers alone (the include format's classic rule)",
                          "the tune played no pitch the TIA can sound", prepareRotate};

Song arrangeRotate(const SidTrace& trace, const StepFrames& steps, const TiaSoundTable& sounds,
                   double semitones) {
    return RotateArranger(trace, steps, sounds).song(semitones);
}

Song arrangeRotate(const SidTrace& trace, ResolutionMask mask, const TiaSoundTable& sounds,
                   double semitones) {
    return arrangeRotate(trace, kTempo2600.steps(mask, kPalClock), sounds, semitones);
}

}  // namespace corvane
