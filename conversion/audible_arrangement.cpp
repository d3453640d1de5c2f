#include "conversion/audible_arrangement.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace corvane {
namespace {

using Candidate = AudibleArrangement::Candidate;
using StepVoices = AudibleArrangement::StepVoices;

// Two registers this close sound as one note (or one note thickened by a
// slight detune, as C64 tunes often do).
bool unison(std::uint16_t a, std::uint16_t b) {
    static const double kUnisonRatio = std::exp2(kUnisonCents / 1200.0);
    if (a == 0 || b == 0) return a == b;
    const double ratio = a > b ? static_cast<double>(a) / b : static_cast<double>(b) / a;
    return ratio <= kUnisonRatio;
}

// Within half a semitone of the same note in some octave.
bool samePitchClass(std::uint16_t a, std::uint16_t b) {
    const double cents =
        std::fmod(std::fabs(1200.0 * std::log2(static_cast<double>(a) / b)), 1200.0);
    return std::min(cents, 1200.0 - cents) < 50.0;
}

const HeardVoice& heardAt(const HeardTrace& heard, std::size_t frame, std::size_t voice) {
    static constexpr HeardVoice kSilence{};
    return frame < heard.frames.size() ? heard.frames[frame][voice] : kSilence;
}

// Per frame and voice: noise within the first kDrumHitFrames frames of a hit.
std::vector<std::array<bool, kMostSidVoices>> drumHitFrames(const HeardTrace& heard) {
    const auto voices = static_cast<std::size_t>(heard.voices);
    std::vector<std::array<bool, kMostSidVoices>> hit(heard.frames.size());
    // A voice never struck is far from its hit.
    std::array<int, kMostSidVoices> sinceStart;
    sinceStart.fill(kDrumHitFrames);
    for (std::size_t f = 0; f < heard.frames.size(); ++f) {
        for (std::size_t v = 0; v < voices; ++v) {
            const HeardVoice& h = heard.frames[f][v];
            sinceStart[v] = h.noteStart ? 0 : std::min(sinceStart[v] + 1, kDrumHitFrames);
            hit[f][v] = h.noise && h.audible && sinceStart[v] < kDrumHitFrames;
        }
    }
    return hit;
}

// Per voice, the note changes up to and including each frame: a pitch held
// kSettledNoteFrames frames is a note, and it changes the note when it lies
// in another pitch class than the voice's note before.
std::array<std::vector<int>, kMostSidVoices> noteChangesSoFar(const HeardTrace& heard) {
    const auto voices = static_cast<std::size_t>(heard.voices);
    std::array<std::vector<int>, kMostSidVoices> changes;
    for (std::size_t v = 0; v < voices; ++v) {
        changes[v].resize(heard.frames.size());
        int count = 0;
        int run = 0;
        std::uint16_t runFreq = 0;
        std::uint16_t note = 0;
        for (std::size_t f = 0; f < heard.frames.size(); ++f) {
            const HeardVoice& h = heard.frames[f][v];
            if (!h.audible || h.noise) {
                run = 0;
            } else if (run > 0 && !h.noteStart && unison(h.freq, runFreq)) {
                ++run;
            } else {
                run = 1;
                runFreq = h.freq;
            }
            if (run == kSettledNoteFrames) {
                if (note != 0 && !samePitchClass(runFreq, note)) ++count;
                note = runFreq;
            }
            changes[v][f] = count;
        }
    }
    return changes;
}

// The register sounding most over a step's frames, by loudness times frames,
// counting nearby registers (a vibrato, a slight slide) as the same note; of
// equals the later. `frames` holds each register once, in the order it last
// sounded, with its weight. With `apartFrom`, only registers in another pitch
// class than it count, and only one sounding at least `least`: 0 if none
// does (an arpeggio's other note).
std::uint16_t mostHeard(const std::vector<std::pair<std::uint16_t, float>>& frames,
                        std::uint16_t apartFrom = 0, float least = -1.0f) {
    if (apartFrom == 0 && least < 0.0f && frames.size() == 1) return frames.front().first;
    std::uint16_t best = 0;
    float bestWeight = least;
    for (const auto& entry : frames) {
        const std::uint16_t freq = entry.first;
        if (apartFrom != 0 && samePitchClass(freq, apartFrom)) continue;
        float total = 0.0f;
        for (const auto& [other, w] : frames) {
            if (unison(freq, other)) total += w;
        }
        if (total >= bestWeight) {
            best = freq;
            bestWeight = total;
        }
    }
    return best;
}

// Hearing each step as a whole, for choosing what the channels play: what
// each voice sounds over the step's frames, whether it was struck and
// whether a drum hit falls in it. (The fit hears a step by its notes alone:
// song_fit.h's hearSteps.)
std::vector<StepVoices> hearStepVoices(const HeardTrace& heard, const StepFrames& steps) {
    const auto voices = static_cast<std::size_t>(heard.voices);
    const auto hits = drumHitFrames(heard);
    std::vector<StepVoices> heardSteps(steps.size());
    // A strike whose note was outweighed in its step, by voice: its register.
    std::array<std::uint16_t, kMostSidVoices> strikeCarried{};
    std::vector<std::pair<std::uint16_t, float>> notes;
    for (std::size_t s = 0; s < steps.size(); ++s) {
        const std::size_t first = steps.first(s);
        const std::size_t last = steps.last(s);
        const float frames = static_cast<float>(last - first + 1);
        for (std::size_t v = 0; v < voices; ++v) {
            Candidate& c = heardSteps[s][v];
            notes.clear();
            float weight = 0.0f;
            bool struck = false;
            std::uint16_t struckFreq = 0;
            // An arpeggio comes back within the step to a note it left; a
            // note change or a slide does not.
            std::uint16_t runNote = 0;
            bool cameBack = false;
            float hitWeight = 0.0f;
            for (std::size_t f = first; f <= last; ++f) {
                const HeardVoice& h = heardAt(heard, f, v);
                // A frame held over from the step before was struck there.
                const bool fresh = s == 0 || f > steps.last(s - 1);
                if (fresh && h.noteStart) {
                    struck = true;
                    struckFreq = h.freq;
                }
                if (h.noise) {
                    // The last frame of a hit within the step gives its pitch.
                    if (f < hits.size() && hits[f][v]) {
                        c = {true, true, false, false, 0, h.loudness, h.freq};
                        hitWeight += h.loudness;
                    }
                } else if (h.audible) {
                    if (runNote != 0 && !samePitchClass(h.freq, runNote) &&
                        std::any_of(notes.begin(), notes.end(), [&](const auto& n) {
                            return samePitchClass(n.first, h.freq);
                        })) {
                        cameBack = true;
                    }
                    // A held note mostly keeps its register: one entry each,
                    // moved to where it last sounded.
                    auto same = std::find_if(notes.begin(), notes.end(),
                                             [&](const auto& n) { return n.first == h.freq; });
                    float earlier = 0.0f;
                    if (same != notes.end()) {
                        earlier = same->second;
                        notes.erase(same);
                    }
                    notes.push_back({h.freq, earlier + h.loudness});
                    weight += h.loudness;
                    runNote = h.freq;
                }
            }
            if (c.drum) {
                c.struck = struck;
                // The note a drum's voice sounds beside its hit, as the
                // pitched attack or body of the drum: heard as much as the
                // noise at a coarse resolution.
                if (!notes.empty()) {
                    c.otherFreq = mostHeard(notes, 0, kChordShare * (weight + hitWeight));
                }
                strikeCarried[v] = 0;
                continue;
            }
            if (notes.empty()) {
                strikeCarried[v] = 0;
                continue;
            }
            c.wanted = true;
            c.loudness = weight / frames;
            c.freq = mostHeard(notes);
            if (cameBack) c.otherFreq = mostHeard(notes, c.freq, kChordShare * weight);
            const std::uint16_t strike = struck ? struckFreq : strikeCarried[v];
            strikeCarried[v] = 0;
            if (strike != 0 && unison(strike, c.freq)) {
                c.struck = true;
            } else if (struck) {
                // Struck late in the step: the note before sounded longer.
                strikeCarried[v] = struckFreq;
            }
        }
    }
    return heardSteps;
}

// The melody of each step (see the header): marks one voice, or none.
void markMelody(std::vector<StepVoices>& heardSteps, const HeardTrace& heard,
                const StepFrames& steps) {
    const auto heardVoices = static_cast<std::size_t>(heard.voices);
    const auto changes = noteChangesSoFar(heard);
    const auto window =
        static_cast<std::size_t>(std::lround(kMelodyWindowSeconds * heard.clock.frameHz));
    // Only the frames the steps hold: a song's first steps are the same
    // whether or not the trace runs on for a longer one.
    const std::size_t frames = std::min(heard.frames.size(), steps.frames());
    for (std::size_t s = 0; s < heardSteps.size(); ++s) {
        StepVoices& voices = heardSteps[s];
        const std::size_t at = steps.last(s);
        float loudest = 0.0f;
        for (std::size_t v = 0; v < heardVoices; ++v) {
            Candidate& c = voices[v];
            if (at < frames) {
                const std::size_t to = std::min(at + window, frames - 1);
                const std::size_t from = at > window ? at - window : 0;
                c.noteChanges = changes[v][to] - changes[v][from];
            }
            if (c.wanted && !c.drum) loudest = std::max(loudest, c.loudness);
        }
        int melody = -1;
        for (std::size_t v = 0; v < heardVoices; ++v) {
            const Candidate& c = voices[v];
            if (!c.wanted || c.drum || c.noteChanges < kMelodyNoteChanges ||
                c.loudness < kMelodyLoudnessShare * loudest) {
                continue;
            }
            if (melody < 0) {
                melody = static_cast<int>(v);
                continue;
            }
            const Candidate& m = voices[static_cast<std::size_t>(melody)];
            if (std::tie(c.noteChanges, c.freq, c.loudness) >
                std::tie(m.noteChanges, m.freq, m.loudness)) {
                melody = static_cast<int>(v);
            }
        }
        if (melody >= 0) voices[static_cast<std::size_t>(melody)].melody = true;
    }
}

// Which voice (1-9, 0 for none) each channel plays, step by step, and
// whether it took the channel in that step.
struct Channels {
    std::array<int, 2> voice{};
    std::array<bool, 2> placedNow{};
    std::array<bool, 2> other{};  // plays the other channel's voice's other note
};

std::vector<Channels> assignChannels(const std::vector<StepVoices>& heardSteps) {
    std::vector<Channels> assigned(heardSteps.size());
    std::array<int, 2> holder{};
    for (std::size_t s = 0; s < heardSteps.size(); ++s) {
        const StepVoices& voices = heardSteps[s];
        auto of = [&](int v) -> const Candidate& {
            return voices[static_cast<std::size_t>(v - 1)];
        };
        std::array<bool, 2> placedNow{};
        // A voice no longer wanted leaves its channel.
        for (int& v : holder) {
            if (v != 0 && !of(v).wanted) v = 0;
        }
        // The others in order: drums, the melody, struck notes, the loudest.
        std::array<int, kMostSidVoices> order{};
        int waiting = 0;
        for (int v = 1; v <= kMostSidVoices; ++v) {
            if (of(v).wanted && holder[0] != v && holder[1] != v) order[waiting++] = v;
        }
        auto before = [&](int a, int b) {
            const Candidate& ca = of(a);
            const Candidate& cb = of(b);
            if (ca.drum != cb.drum) return ca.drum;
            if (ca.melody != cb.melody) return ca.melody;
            if (ca.struck != cb.struck) return ca.struck;
            if (ca.loudness != cb.loudness) return ca.loudness > cb.loudness;
            return a < b;
        };
        // At most nine: an insertion sort.
        for (int i = 1; i < waiting; ++i) {
            for (int j = i; j > 0 && before(order[j], order[j - 1]); --j) {
                std::swap(order[j], order[j - 1]);
            }
        }
        for (int i = 0; i < waiting; ++i) {
            const int v = order[i];
            const Candidate& c = of(v);
            int channel = holder[0] == 0 ? 0 : holder[1] == 0 ? 1 : -1;
            if (channel < 0 && (c.drum || c.struck || c.melody)) {
                // The holder that gives way: not one placed in this step, not
                // a drum for a note, not the melody for a note, not a struck
                // note unless for the melody; of those the one that is not
                // the melody, then moved least, then the quietest.
                auto yieldKey = [&](int ch) {
                    const Candidate& held = of(holder[static_cast<std::size_t>(ch)]);
                    return std::make_tuple(held.melody, held.noteChanges, held.loudness);
                };
                for (int ch = 0; ch < 2; ++ch) {
                    const Candidate& held = of(holder[static_cast<std::size_t>(ch)]);
                    if (placedNow[static_cast<std::size_t>(ch)] || (held.drum && !c.drum) ||
                        (held.melody && !c.drum) || (held.struck && !c.melody)) {
                        continue;
                    }
                    if (channel < 0 || yieldKey(ch) < yieldKey(channel)) channel = ch;
                }
            }
            if (channel < 0) continue;
            holder[static_cast<std::size_t>(channel)] = v;
            placedNow[static_cast<std::size_t>(channel)] = true;
        }
        // Both channels on one note waste one: the quieter (never the
        // melody) gives way to the loudest voice still waiting at another
        // pitch.
        if (holder[0] != 0 && holder[1] != 0) {
            const Candidate& a = of(holder[0]);
            const Candidate& b = of(holder[1]);
            if (!a.drum && !b.drum && unison(a.freq, b.freq)) {
                for (int i = 0; i < waiting; ++i) {
                    const int v = order[i];
                    const Candidate& c = of(v);
                    if (v == holder[0] || v == holder[1] || c.drum || unison(c.freq, a.freq)) {
                        continue;
                    }
                    const std::size_t channel = a.melody                  ? 1
                                                : b.melody                ? 0
                                                : a.loudness < b.loudness ? 0
                                                                          : 1;
                    holder[channel] = v;
                    placedNow[channel] = true;
                    break;
                }
            }
        }
        assigned[s] = {holder, placedNow, {}};
        // A channel left free plays the other note of the voice the other
        // channel plays: at a coarse resolution a step holds one sound per
        // channel, and a frame-rate arpeggio is heard as its chord, a drum
        // with its pitched attack.
        for (std::size_t ch = 0; ch < 2; ++ch) {
            const int other = holder[1 - ch];
            if (holder[ch] != 0 || other == 0 || of(other).otherFreq == 0) continue;
            assigned[s].voice[ch] = other;
            assigned[s].other[ch] = true;
            assigned[s].placedNow[ch] =
                s == 0 || !assigned[s - 1].other[ch] || assigned[s - 1].voice[ch] != other;
        }
    }
    return assigned;
}

std::unique_ptr<Arranger> prepareAudible(const ArrangementInput& input) {
    return std::make_unique<AudibleArrangement>(input.heard, input.steps, input.sounds);
}

}  // namespace

const Arrangement kAudible{
    "audible",
    "the voices a listener hears, by their envelopes, the melody kept on a channel, drums as "
    "noise, pitches at the tune's own clock",
    "no voice was heard (gate, envelope, waveform and volume kept every one silent)",
    prepareAudible, true};

AudibleArrangement::AudibleArrangement(const HeardTrace& heard, const StepFrames& steps,
                                       const TiaSoundTable& sounds)
    : mask_(steps.mask()), tones_(sounds) {
    std::vector<StepVoices> heardSteps = hearStepVoices(heard, steps);
    markMelody(heardSteps, heard, steps);
    const std::vector<Channels> channels = assignChannels(heardSteps);
    plays_.resize(steps.size());
    for (std::size_t s = 0; s < steps.size(); ++s) {
        for (std::size_t ch = 0; ch < 2; ++ch) {
            const int voice = channels[s].voice[ch];
            if (voice == 0) continue;
            const Candidate& c = heardSteps[s][static_cast<std::size_t>(voice - 1)];
            Play& play = plays_[s][ch];
            play.voice = voice;
            play.struck = c.struck || channels[s].placedNow[ch];
            const bool other = channels[s].other[ch];
            play.freq = other ? c.otherFreq : c.freq;
            play.hz = sidPitchHz(play.freq, heard.clock);
            play.cents = pitchCents(play.hz);
            if (c.drum && !other) play.drumTone = drumTone(play.hz, sounds);
        }
    }
}

AudibleArrangement::AudibleArrangement(const HeardTrace& heard, ResolutionMask mask,
                                       const TiaSoundTable& sounds)
    : AudibleArrangement(heard, kTempo2600.steps(mask, heard.clock), sounds) {}

Song AudibleArrangement::song(double semitones) const {
    Song song;
    song.mask = mask_;
    const double shift = std::exp2(semitones / 12.0);
    // Per channel the tone it played last, to hold; per voice the family.
    std::array<int, 2> lastTone{};
    std::array<int, 2> lastVoice{};
    std::array<int, 2> lastOctaves{};
    std::array<int, kMostSidVoices> family;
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
                        static_cast<int>(std::lround(play.hz * 100.0)), true};
                lastTone[ch] = 0;
            } else if (play.voice != 0) {
                const double hz = play.hz * shift;
                const double cents = play.cents + semitones * 100.0;
                int& voiceFamily = family[static_cast<std::size_t>(play.voice - 1)];
                const bool holds = !play.struck && lastVoice[ch] == play.voice && lastTone[ch] != 0;
                // A held note whose register stands still keeps its tone.
                if (!holds || play.freq != channelLast.sidRegister) {
                    const ToneChoice choice =
                        holds ? tones_.follow(cents, lastTone[ch], lastOctaves[ch], voiceFamily)
                              : tones_.forNote(cents, voiceFamily);
                    lastTone[ch] = choice.tone;
                    lastOctaves[ch] = choice.octaves;
                    voiceFamily = toneFamily(choice.tone);
                }
                step = {lastTone[ch], play.voice, play.freq,
                        static_cast<int>(std::lround(hz * std::exp2(lastOctaves[ch]) * 100.0))};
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
