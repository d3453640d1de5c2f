#include "conversion/audible_arrangement.h"

#include <algorithm>
#include <cmath>

namespace corvane {
namespace {

// One voice as a step sees it.
struct Candidate {
    bool wanted = false;  // audible, and for a drum within its hit
    bool drum = false;
    bool struck = false;  // a note (or hit) began within the step
    float loudness = 0.0f;
    std::uint16_t freq = 0;  // its register where its pitch is read
};

// Two registers this close sound as one note (or one note thickened by a
// slight detune, as C64 tunes often do).
bool unison(std::uint16_t a, std::uint16_t b) {
    const double ratio = a > b ? static_cast<double>(a) / b : static_cast<double>(b) / a;
    return ratio <= std::exp2(kUnisonCents / 1200.0);
}

}  // namespace

AudibleArrangement::AudibleArrangement(const HeardTrace& heard, ResolutionMask mask,
                                       const TiaSoundTable& sounds, int steps)
    : mask_(mask), tones_(sounds) {
    const std::size_t framesPerStep = static_cast<std::size_t>(mask) + 1;
    plays_.resize(static_cast<std::size_t>(steps));
    // Frames since each voice's last note start, over the whole trace; a
    // voice never struck is far from its hit.
    std::array<std::size_t, kSidVoices> sinceStart;
    sinceStart.fill(kDrumHitFrames);
    std::array<int, 2> holder{};  // the voice (1-3) on each channel, 0 for none
    std::size_t frame = 0;
    for (int step = 0; step < steps; ++step) {
        const std::size_t last = (static_cast<std::size_t>(step) + 1) * framesPerStep - 1;
        std::array<Candidate, kSidVoices> voices{};
        for (; frame <= last; ++frame) {
            const bool inTrace = frame < heard.frames.size();
            for (std::size_t v = 0; v < kSidVoices; ++v) {
                const HeardVoice none{};
                const HeardVoice& h = inTrace ? heard.frames[frame][v] : none;
                sinceStart[v] =
                    h.noteStart ? 0 : std::min<std::size_t>(sinceStart[v] + 1, kDrumHitFrames);
                Candidate& c = voices[v];
                c.struck = c.struck || h.noteStart;
                if (h.noise) {
                    // A drum is wanted if any frame of the step is within a
                    // hit; the last such frame gives its pitch.
                    if (h.audible && sinceStart[v] < kDrumHitFrames) {
                        c = {true, true, c.struck, h.loudness, h.freq};
                    } else if (frame == last && !c.drum) {
                        c.wanted = false;
                    }
                } else if (frame == last) {
                    if (!c.drum) c = {h.audible, false, c.struck, h.loudness, h.freq};
                }
            }
        }

        // A voice no longer wanted leaves its channel.
        std::array<bool, 2> placedNow{};
        for (int& v : holder) {
            if (v != 0 && !voices[static_cast<std::size_t>(v - 1)].wanted) v = 0;
        }
        // The others in order: drums, then struck notes, then the loudest.
        std::array<int, kSidVoices> order{};
        int waiting = 0;
        for (int v = 1; v <= kSidVoices; ++v) {
            const Candidate& c = voices[static_cast<std::size_t>(v - 1)];
            if (c.wanted && holder[0] != v && holder[1] != v) order[waiting++] = v;
        }
        auto before = [&](int a, int b) {
            const Candidate& ca = voices[static_cast<std::size_t>(a - 1)];
            const Candidate& cb = voices[static_cast<std::size_t>(b - 1)];
            if (ca.drum != cb.drum) return ca.drum;
            if (ca.struck != cb.struck) return ca.struck;
            if (ca.loudness != cb.loudness) return ca.loudness > cb.loudness;
            return a < b;
        };
        // At most three: an insertion sort.
        for (int i = 1; i < waiting; ++i) {
            for (int j = i; j > 0 && before(order[j], order[j - 1]); --j) {
                std::swap(order[j], order[j - 1]);
            }
        }
        for (int i = 0; i < waiting; ++i) {
            const int v = order[i];
            const Candidate& c = voices[static_cast<std::size_t>(v - 1)];
            int channel = holder[0] == 0 ? 0 : holder[1] == 0 ? 1 : -1;
            if (channel < 0 && (c.drum || c.struck)) {
                // The quietest voice that came before this step and is not a
                // struck note itself, nor a drum for a mere note, gives way.
                for (int ch = 0; ch < 2; ++ch) {
                    const Candidate& held = voices[static_cast<std::size_t>(holder[ch] - 1)];
                    if (placedNow[ch] || held.struck || (held.drum && !c.drum)) continue;
                    if (channel < 0 ||
                        held.loudness <
                            voices[static_cast<std::size_t>(holder[channel] - 1)].loudness) {
                        channel = ch;
                    }
                }
            }
            if (channel < 0) continue;
            holder[channel] = v;
            placedNow[channel] = true;
        }
        // Both channels on one note waste one: the quieter gives way to the
        // loudest voice still waiting at another pitch.
        if (holder[0] != 0 && holder[1] != 0) {
            const Candidate& a = voices[static_cast<std::size_t>(holder[0] - 1)];
            const Candidate& b = voices[static_cast<std::size_t>(holder[1] - 1)];
            if (!a.drum && !b.drum && unison(a.freq, b.freq)) {
                for (int i = 0; i < waiting; ++i) {
                    const int v = order[i];
                    const Candidate& c = voices[static_cast<std::size_t>(v - 1)];
                    if (v == holder[0] || v == holder[1] || c.drum || unison(c.freq, a.freq)) {
                        continue;
                    }
                    const int channel = a.loudness < b.loudness ? 0 : 1;
                    holder[channel] = v;
                    placedNow[channel] = true;
                    break;
                }
            }
        }

        for (std::size_t ch = 0; ch < 2; ++ch) {
            if (holder[ch] == 0) continue;
            const Candidate& c = voices[static_cast<std::size_t>(holder[ch] - 1)];
            Play& play = plays_[static_cast<std::size_t>(step)][ch];
            play.voice = holder[ch];
            play.struck = c.struck || placedNow[ch];
            play.freq = c.freq;
            play.hz = sidPitchHz(play.freq, heard.clock);
            play.cents = pitchCents(play.hz);
            if (c.drum) play.drumTone = drumTone(play.hz, sounds);
        }
    }
}

Song AudibleArrangement::song(double semitones) const {
    Song song;
    song.mask = mask_;
    const double shift = std::exp2(semitones / 12.0);
    // Per channel the tone it played last, to hold; per voice the family.
    std::array<int, 2> lastTone{};
    std::array<int, 2> lastVoice{};
    std::array<int, kSidVoices> family;
    family.fill(kNoFamily);
    for (auto& channel : song.channels) channel.reserve(plays_.size());
    for (const auto& plays : plays_) {
        for (std::size_t ch = 0; ch < 2; ++ch) {
            const Play& play = plays[ch];
            const SongStep channelLast =
                song.channels[ch].empty() ? SongStep{} : song.channels[ch].back();
            SongStep step;
            if (play.voice != 0 && play.drumTone != 0) {
                step = {play.drumTone, play.voice, play.freq,
                        static_cast<int>(std::lround(play.hz * 100.0))};
                lastTone[ch] = 0;
            } else if (play.voice != 0) {
                const double hz = play.hz * shift;
                const double cents = play.cents + semitones * 100.0;
                int& voiceFamily = family[static_cast<std::size_t>(play.voice - 1)];
                const bool holds = !play.struck && lastVoice[ch] == play.voice && lastTone[ch] != 0;
                // A held note whose register stands still keeps its tone.
                if (!holds || play.freq != channelLast.sidRegister) {
                    const ToneChoice choice = holds
                                                  ? tones_.follow(cents, lastTone[ch], voiceFamily)
                                                  : tones_.nearest(cents, voiceFamily);
                    lastTone[ch] = choice.tone;
                    voiceFamily = toneFamily(choice.tone);
                }
                step = {lastTone[ch], play.voice, play.freq,
                        static_cast<int>(std::lround(hz * 100.0))};
            } else {
                lastTone[ch] = 0;
            }
            lastVoice[ch] = play.voice;
            song.channels[ch].push_back(step);
        }
    }
    return song;
}

Song arrangeAudible(const SidTrace& trace, ResolutionMask mask, const TiaSoundTable& sounds,
                    double semitones) {
    return AudibleArrangement(hearVoices(trace), mask, sounds).song(semitones);
}

}  // namespace corvane
