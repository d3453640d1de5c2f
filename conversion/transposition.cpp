/*
 * Prices a song's fit to the tune in one key and searches the keys around the tune's own for the
 * cheapest. A pricing walks the kept notes once, gathering tuning errors and timbre penalties
 * weighted by loudness, and only then takes the median detune that the errors are measured
 * against. The search has the arranger build a song per shift and prices it, keeping the
 * untransposed result as both starting point and yardstick. Parsing a typed shift stands apart
 * from both.
 */
#include "conversion/transposition.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "conversion/tone_choice.h"

namespace corvane {
namespace {

constexpr int kBuzzFamily = 7;

struct NoteError {
    double cents;  // the tone above the pitch meant
    double weight;
};

// The loudness-weighted median: the detune most of the tune is heard at.
double weightedMedian(std::vector<NoteError>& errors, double total) {
    // Reorders the caller's vector, so positions remembered in it, such as those in lastError,
    // mean nothing afterwards.
    std::sort(errors.begin(), errors.end(),
              [](const NoteError& a, const NoteError& b) { return a.cents < b.cents; });
    double below = 0.0;
    // Errors of -10, 0 and 30 cents weighing 1, 1 and 3 have a half total of 2.5; the running sums
    // 1, 2 and 5 first reach it at 30.
    for (const NoteError& e : errors) {
        below += e.weight;
        if (below >= 0.5 * total) return e.cents;
    }
    return errors.empty() ? 0.0 : errors.back().cents;
}

}  // namespace

TranspositionCost transpositionCost(const HeardSteps& heard, const Song& song, double semitones) {
    std::vector<NoteError> errors;
    double weights = 0.0;
    double timbre = 0.0;
    double noisy = 0.0;
    struct Before {
        std::size_t step = 0;
        int voice = 0;
        int family = kNoFamily;
    };
    // Voice 0 matches no note, since a kept note's voice counts from 1, so a channel's first note
    // is never a family change.
    std::array<Before, 2> before{};
    std::array<std::size_t, kMostSidVoices> lastError;
    // SIZE_MAX is beyond any entry, so a voice's first note fails the bound check below and opens
    // an entry of its own.
    lastError.fill(SIZE_MAX);
    forEachKeptNote(heard, song, [&](const KeptNote& note) {
        const int family = toneFamily(note.plays.toneIndex);
        const Before& b = before[note.channel];
        // A skipped step or another voice breaks the line, and a new family after that costs
        // nothing.
        const bool changed =
            b.voice == note.plays.voice && b.step + 1 == note.step && b.family != family;
        const double w = note.loudness;
        // A held note repeats its error step after step: one entry per note.
        std::size_t& last = lastError[static_cast<std::size_t>(note.plays.voice - 1)];
        if (last < errors.size() && errors[last].cents == note.centsOff) {
            errors[last].weight += w;
        } else {
            last = errors.size();
            errors.push_back({note.centsOff, w});
        }
        weights += w;
        if (family == kBuzzFamily) {
            noisy += w;
            timbre += kNoisyCents * w;
        }
        if (changed) timbre += kFamilyChangeCents * w;
        before[note.channel] = {note.step, note.plays.voice, family};
    });
    TranspositionCost cost;
    cost.cost = kCentsPerSemitone * std::fabs(semitones);
    // With no loudness there is nothing to divide by; only the shift's cost remains.
    if (weights <= 0.0) return cost;
    const double detune = weightedMedian(errors, weights);
    double spread = 0.0;
    for (const NoteError& e : errors) {
        const double off = std::fabs(e.cents - detune);
        // With a detune of 10 cents, a tone 70 cents off is 60 away, past the quarter tone, and
        // counts as 160 times its weight.
        spread += (off + (off > kWrongNoteBeyondCents ? kWrongNoteCents : 0.0)) * e.weight;
    }
    cost.cost += (spread + timbre) / weights + kDetuneShare * std::fabs(detune);
    cost.noisyShare = noisy / weights;
    return cost;
}

std::optional<Transposition> parseTransposition(std::string_view text) {
    if (text == "auto") return Transposition{true, 0.0};
    const char* first = text.data();
    const char* last = first + text.size();
    // One sign: from_chars reads a "-" itself, and "+-1" is no number.
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-') ++first;
    double semitones = 0.0;
    const auto [end, error] = std::from_chars(first, last, semitones);
    // The end test refuses trailing text such as "2x". from_chars also reads "inf" and "nan", and
    // a NaN would slip through the limit's comparison.
    if (error != std::errc{} || end != last || !std::isfinite(semitones) ||
        std::fabs(semitones) > kTranspositionLimit) {
        return std::nullopt;
    }
    return Transposition{false, semitones};
}

TranspositionChoice chooseTransposition(const HeardSteps& heard, const Arranger& arranger) {
    TranspositionChoice choice;
    choice.untransposed = transpositionCost(heard, arranger.song(0.0), 0.0);
    choice.chosen = choice.untransposed;
    // Outwards from 0, so that of two equal costs the smaller shift stays.
    for (int tenths = 1; tenths <= kAutoTranspositionRange * 10; ++tenths) {
        // The downward shift goes first, so it wins a tie with the upward one of the same size.
        for (const int k : {-tenths, tenths}) {
            // k / 10 rather than k * 0.1: -2.5 is then exactly -2.5.
            const double semitones = k / 10.0;
            const TranspositionCost cost =
                transpositionCost(heard, arranger.song(semitones), semitones);
            // Measured against the tune's own key, not the best shift so far, so the bar stays put
            // during the search.
            if (cost.noisyShare > choice.untransposed.noisyShare) continue;
            if (cost.cost < choice.chosen.cost) {
                choice.semitones = semitones;
                choice.chosen = cost;
            }
        }
    }
    return choice;
}

}  // namespace corvane
