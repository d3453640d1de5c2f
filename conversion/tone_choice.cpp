/*
 * Chooses tones by distance in cents, where an octave is 1200 at any pitch. The constructor groups
 * the note tones into a sorted list of distinct pitches for nearest to search; forNote adds the
 * octaves either side, and follow weighs forNote's answer against the tone already held. The
 * caller carries that tone and octave from call to call, as the lookups change nothing in the
 * object. drumTone bypasses the list and scans one family by shift-register rate.
 */
#include "conversion/tone_choice.h"

#include <algorithm>

namespace corvane {
namespace {

enum class FamilyUse { Notes, Drums, Never };

// By family, in table order; the waveforms are listed in tone_choice.h.
constexpr std::array<FamilyUse, 8> kFamilyUse = {
    FamilyUse::Notes,  // SQUARE
    FamilyUse::Notes,  // SAW
    FamilyUse::Drums,  // ENGINE
    FamilyUse::Notes,  // BASS
    FamilyUse::Never,  // PITFALL
    FamilyUse::Drums,  // NOISE
    FamilyUse::Notes,  // LEAD
    FamilyUse::Notes,  // BUZZ
};

// Positions in kTiaFamilies, which must stay in step with its order, as must kFamilyUse.
constexpr int kEngineFamily = 2;
constexpr int kNoiseFamily = 5;
// Divider pulses per repeat of each drum waveform (its poly's length), which
// turn a table frequency back into the rate the shift register steps at.
constexpr double kEnginePulses = kTiaFamilies[kEngineFamily].divider;
constexpr double kNoisePulses = kTiaFamilies[kNoiseFamily].divider;
// The SID's noise shift register is clocked by bit 19 of the 24-bit phase:
// 16 steps per period of the voice's pitch.
constexpr double kSidNoiseStepsPerPeriod = 16.0;
// In noise steps per second, so the border lies at a SID pitch of 2000 / 16 = 125 Hz.
constexpr double kRumbleBelowHz = 2000.0;

}  // namespace

NoteTones::NoteTones(const TiaSoundTable& sounds) {
    for (std::size_t k = 1; k < TiaSoundTable::size(); ++k) {
        const double hz = sounds[k].frequencyHz;
        // Stored for drum families too, although only note tones enter the pitch list.
        toneCents_[k] = hz > 0.0 ? pitchCents(hz) : 0.0;
        if (kFamilyUse[static_cast<std::size_t>(toneFamily(static_cast<int>(k)))] !=
                FamilyUse::Notes ||
            hz <= 0.0) {
            continue;
        }
        // Exact comparison is enough: equal table frequencies give equal cents.
        auto same = std::find_if(pitches_.begin(), pitches_.end(),
                                 [&](const Pitch& p) { return p.cents == toneCents_[k]; });
        if (same != pitches_.end()) {
            same->tones.push_back(static_cast<int>(k));
        } else {
            pitches_.push_back({toneCents_[k], {static_cast<int>(k)}});
        }
    }
    std::sort(pitches_.begin(), pitches_.end(),
              [](const Pitch& a, const Pitch& b) { return a.cents < b.cents; });
}

ToneChoice NoteTones::nearest(double cents, int preferredFamily) const {
    // A pitch of 0 Hz arrives here as minus infinity and yields SILENT.
    if (!std::isfinite(cents) || pitches_.empty()) return {};
    auto above = std::lower_bound(pitches_.begin(), pitches_.end(), cents,
                                  [](const Pitch& p, double c) { return p.cents < c; });
    // The nearest pitch is one of the two around `cents`; the equally close
    // ones lie next to it.
    std::size_t best = static_cast<std::size_t>(above - pitches_.begin());
    // Steps back when `cents` lies above every pitch or the lower neighbour is at least as close:
    // 6050 between 6000 and 6100 takes 6000.
    if (best == pitches_.size() ||
        (best > 0 && cents - pitches_[best - 1].cents <= pitches_[best].cents - cents)) {
        --best;
    }
    const double bestDistance = std::fabs(pitches_[best].cents - cents);
    int tone = pitches_[best].tones.front();
    if (preferredFamily != kNoFamily) {
        bool found = false;
        auto prefer = [&](std::size_t i) {
            // With the best pitch 10 cents away, one 14 away may still win for its family, but one
            // 16 away may not.
            if (found || std::fabs(pitches_[i].cents - cents) > bestDistance + kEqualPitchCents) {
                return;
            }
            for (int t : pitches_[i].tones) {
                if (toneFamily(t) == preferredFamily) {
                    tone = t;
                    found = true;
                    return;
                }
            }
        };
        prefer(best);
        // Looks outward up to two pitches each way, the lower first, and stops at the first match.
        for (std::size_t d = 1; !found && d <= 2; ++d) {
            if (best >= d) prefer(best - d);
            if (best + d < pitches_.size()) prefer(best + d);
        }
    }
    return {tone, toneCents_[static_cast<std::size_t>(tone)] - cents};
}

ToneChoice NoteTones::forNote(double cents, int preferredFamily) const {
    ToneChoice best = nearest(cents, preferredFamily);
    if (best.tone == 0 || std::fabs(best.centsOff) <= kRightNoteCents) return best;
    for (const int octaves : {-1, 1}) {
        ToneChoice other = nearest(cents + 1200.0 * octaves, preferredFamily);
        // The second pass competes with the first one's winner, so an equally close tone an octave
        // up loses to the one below.
        if (other.tone != 0 && std::fabs(other.centsOff) <= kRightNoteCents &&
            std::fabs(other.centsOff) < std::fabs(best.centsOff)) {
            other.octaves = octaves;
            best = other;
        }
    }
    return best;
}

ToneChoice NoteTones::follow(double cents, int current, int octaves, int preferredFamily) const {
    const ToneChoice next = forNote(cents, preferredFamily);
    if (next.tone == 0 || current <= 0) return next;
    // Measured in the octave played: a tone at 6810 held for a note at 8000, one octave down, is
    // 6810 - 8000 + 1200 = 10 cents off.
    const double held = toneCents_[static_cast<std::size_t>(current)] - cents - 1200.0 * octaves;
    if (std::fabs(held) <= std::fabs(next.centsOff) + kHoldMarginCents) {
        return {current, held, octaves};
    }
    return next;
}

int drumTone(double hz, const TiaSoundTable& sounds) {
    // The floor of 1 Hz keeps the logarithm below finite for a pitch of zero. 100 Hz gives 1600
    // steps a second and goes to ENGINE; 440 Hz gives 7040 and goes to NOISE.
    const double steps = std::max(hz, 1.0) * kSidNoiseStepsPerPeriod;
    const bool rumble = steps < kRumbleBelowHz;
    const int family = rumble ? kEngineFamily : kNoiseFamily;
    const double pulses = rumble ? kEnginePulses : kNoisePulses;
    int best = family * kTiaFamilySize;
    double bestDistance = 0.0;
    for (int k = 0; k < kTiaFamilySize; ++k) {
        const int tone = family * kTiaFamilySize + k;
        const double rate = sounds[static_cast<std::size_t>(tone)].frequencyHz * pulses;
        const double distance = std::fabs(centsBetween(rate, steps));
        // The first tone sets the distance to beat, and ties keep the lower index.
        if (k == 0 || distance < bestDistance) {
            best = tone;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace corvane
