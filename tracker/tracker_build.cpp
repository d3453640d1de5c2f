#include "tracker/tracker_build.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <numeric>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "common/text.h"
#include "tracker/tracker_player.h"

namespace corvane {
namespace {

using Line = std::vector<ScoreFrame>;

// How far apart two TIA tones (AUDC, AUDF) are in pitch, in cents, from
// each distortion's divider; nothing where either has none (no pitch).
std::optional<double> centsApart(const std::array<int, 16>& divider, int audcA, int audfA,
                                 int audcB, int audfB) {
    const int a = divider[static_cast<std::size_t>(audcA & 15)];
    const int b = divider[static_cast<std::size_t>(audcB & 15)];
    if (a <= 0 || b <= 0) return std::nullopt;
    return std::fabs(1200.0 * std::log2((b * (audfB + 1.0)) / (a * (audfA + 1.0))));
}

// A voice's tone held for two frames from `f` (not struck again, no drum).
bool heldFrom(const Line& line, std::size_t f) {
    if (f + 1 >= line.size()) return true;
    const ScoreFrame& a = line[f];
    const ScoreFrame& b = line[f + 1];
    return !b.struck && !b.drum && b.voice == a.voice && b.audc == a.audc && b.audf == a.audf;
}
// A note or hit begins at frame f: its gate was switched on, or the channel
// takes a voice, a drum or a sound it did not play the frame before.
bool beginsAt(const Line& line, std::size_t f) {
    const ScoreFrame& now = line[f];
    if (now.silent()) return false;
    if (f == 0) return true;
    const ScoreFrame& before = line[f - 1];
    return now.struck || before.silent() || before.voice != now.voice || before.drum != now.drum ||
           before.audc != now.audc;
}

// A change of distortion on the same voice next to a tone held a frame: an
// arpeggio's step (the arrangement gives each of its notes the TIA tone
// nearest it), where two held tones would be a legato line.
bool arpeggioStepAt(const Line& line, std::size_t f) {
    if (f < 1) return false;
    const ScoreFrame& now = line[f];
    const ScoreFrame& before = line[f - 1];
    if (now.silent() || now.struck || now.drum || before.silent() || before.drum ||
        before.voice != now.voice || before.audc == now.audc) {
        return false;
    }
    return !heldFrom(line, f) || (f >= 2 && !heldFrom(line, f - 2));
}

// A note played legato: the channel's voice goes on without a new gate, but
// from one held tone to another (an arpeggio's or a vibrato's quick changes
// are no new note).
constexpr std::size_t kHeldTone = 4;
// Fewer strikes than one in this many frames (two seconds) is a song whose
// notes are not struck (a vibrato throughout): the tones it holds for two
// frames set its rows.
constexpr std::size_t kFramesPerStrikeAtLeast = 120;
bool newNoteAt(const Line& line, std::size_t f, std::size_t held = kHeldTone) {
    if (f < held || f + held > line.size()) return false;
    const ScoreFrame& now = line[f];
    const ScoreFrame& before = line[f - 1];
    if (now.silent() || now.drum || now.struck || before.voice != now.voice ||
        (before.audc == now.audc && before.audf == now.audf)) {
        return false;
    }
    auto same = [](const ScoreFrame& a, const ScoreFrame& b) {
        return a.voice == b.voice && !a.drum && !b.drum && a.audc == b.audc && a.audf == b.audf;
    };
    for (std::size_t t = 1; t < held; ++t) {
        if (!same(line[f + t], now) || !same(line[f - 1 - t], before)) return false;
    }
    return true;
}

// ---- Speed ----------------------------------------------------------------

struct Speed {
    int odd = 1;  // a pattern's first, third... row
    int even = 1;
    std::size_t offset = 0;  // the first row's frame
    // The tune's rows now and then take a frame more (its tempo is no whole
    // number of frames): rows of one frame more come in where it does.
    bool drifts = false;
    int pair() const { return odd + even; }
    // With two speeds, rows are counted in pairs so each keeps its speed.
    int rowStep() const { return odd != even ? 2 : 1; }
    int rowStart(int row) const { return (row / 2) * pair() + (row % 2) * odd; }
};

// Of the struck notes and hits, this share must fall on rows.
constexpr double kOnRowShare = 0.95;
constexpr int kLongestPair = 2 * kTrackerMaxSpeed;
// Rows this short take any note within a frame: no drift is told by them.
constexpr int kDriftingRow = 4;
constexpr double kExactShare = 0.6;
// A bar of four beats, as the tracker's patterns are laid out.
constexpr int kBeatsPerBar = 4;
// How much less of the song's sounding frames longer rows may play right
// than rows of one frame.
constexpr double kAgreementSlack = 0.03;
// How much less of the song's sounding frames than rows of one frame a
// module over its budget may play right to fit it, least first: the last is
// the most it gives up.
constexpr std::array<double, 4> kBudgetSlacks{0.06, 0.09, 0.12, 0.15};
// The most frames another voice shows through between two notes of one.
constexpr std::size_t kGlimpseFrames = 2;
// How far above what it must keep the notes the beats given shorter rows
// are reckoned to take a mixed module, tried in turn.
constexpr std::array<double, 3> kMixedMargins{0.005, 0.015, 0.03};

// The longest rows on which nearly every struck note and hit falls, then
// the most of them on rows, then a straight beat, then the earliest start.
// A change of tone inside a note (an arpeggio, a vibrato) is no strike, nor
// a note coming back when the drum it gave way to ends.
Speed chooseSpeed(const std::array<std::vector<std::size_t>, 2>& strikes) {
    // Strikes by frame modulo each row pair, so each candidate counts fast.
    std::array<std::vector<int>, kLongestPair + 1> byPhase;
    std::size_t total = 0;
    for (int pair = 2; pair <= kLongestPair; ++pair) {
        byPhase[static_cast<std::size_t>(pair)].assign(static_cast<std::size_t>(pair), 0);
    }
    for (const auto& frames : strikes) {
        for (const std::size_t f : frames) {
            ++total;
            for (int pair = 2; pair <= kLongestPair; ++pair) {
                ++byPhase[static_cast<std::size_t>(pair)][f % static_cast<std::size_t>(pair)];
            }
        }
    }
    if (total == 0) return {kTrackerMaxSpeed, kTrackerMaxSpeed, 0};
    Speed best;
    double bestShare = 0.0;
    bool found = false;
    for (int odd = 1; odd <= kTrackerMaxSpeed; ++odd) {
        for (int even = 1; even <= kTrackerMaxSpeed; ++even) {
            // A swing of up to 2:1 (a row of 6 and one of 3), as musicians
            // set it.
            if (odd > 2 * even || even > 2 * odd) continue;
            const int pair = odd + even;
            const auto& phases = byPhase[static_cast<std::size_t>(pair)];
            for (int offset = 0; offset < pair; ++offset) {
                const int on = phases[static_cast<std::size_t>(offset)] +
                               phases[static_cast<std::size_t>((offset + odd) % pair)];
                const double share = static_cast<double>(on) / static_cast<double>(total);
                if (share < kOnRowShare) continue;
                const bool better =
                    !found || pair > best.pair() ||
                    (pair == best.pair() &&
                     (share > bestShare + 1e-9 ||
                      (share > bestShare - 1e-9 && (odd == even) > (best.odd == best.even))));
                if (better) {
                    best = {odd, even, static_cast<std::size_t>(offset)};
                    bestShare = share;
                    found = true;
                }
            }
        }
    }
    if (found && std::min(best.odd, best.even) >= kDriftingRow) return best;
    // A tune whose player now and then takes a frame more for a row (its
    // tempo is no whole number of frames) drifts off every grid. Its notes
    // still come a whole number of rows apart, give or take a frame: the
    // longest such row holds them, each note on its nearest row.
    std::vector<std::size_t> merged;
    for (const auto& frames : strikes) merged.insert(merged.end(), frames.begin(), frames.end());
    std::sort(merged.begin(), merged.end());
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    for (int row = kTrackerMaxSpeed; row >= kDriftingRow && merged.size() > 1; --row) {
        const auto r = static_cast<std::size_t>(row);
        // Most of them exactly, nearly all within a frame.
        std::size_t exact = 0, near = 0;
        for (std::size_t i = 1; i < merged.size(); ++i) {
            const std::size_t phase = (merged[i] - merged[i - 1]) % r;
            exact += phase == 0 ? 1 : 0;
            near += phase <= 1 || phase == r - 1 ? 1 : 0;
        }
        const auto intervals = static_cast<double>(merged.size() - 1);
        if (near >= kOnRowShare * intervals && exact >= kExactShare * intervals) {
            return {row, row, merged.front() % r, true};
        }
    }
    return found ? best : Speed{1, 1, 0};
}

// ---- Rows -----------------------------------------------------------------

struct Segment {
    std::size_t begin = 0;  // the frame of its first row
    int rows = 0;
    // Frames of its rows where not the module's speed: shorter rows where
    // the tune's notes move faster than its beat, or (`hold`) the frame or
    // two a drifting tempo adds, as a row that holds what plays.
    int speed = 0;
    bool hold = false;
    bool loops = false;  // the stretch the sequences go back to
    std::size_t frames(const Speed& at) const {
        return static_cast<std::size_t>(speed > 0 ? rows * speed : at.rowStart(rows));
    }
};

// Frames from `begin` on get rows of `speed` frames (0: the module's speed),
// up to the next such stretch.
struct RowStretch {
    std::size_t begin = 0;
    int speed = 0;
};

enum class RowKind { Hold, Note, Drum, Pause };

struct Row {
    RowKind kind = RowKind::Hold;
    std::size_t frame = 0;  // where its note or hit begins, or the row's frame
    std::size_t at = 0;     // the row's own first frame
    int note = -1;          // the note (of notes_) or hit group it starts
    bool resumed = false;   // a note coming back without a strike (after a drum)
};

// A melodic note as the song plays it.
struct Note {
    std::size_t channel = 0;
    std::size_t start = 0;
    std::size_t released = 0;  // where its gate is let go, or `end`
    std::size_t end = 0;       // where the channel's next note or hit begins
    int voice = 0;
    int audc = 0;
    int struck = 0;  // AUDF as struck
    int most = 0;    // AUDF heard longest in the note
    int shape = 0;   // its motion (of shapes_), 0 for none
    int group = -1;
    bool spread = false;  // its tones moved onto one distortion (an arpeggio's)
};

// A motion inside a note, as AUDF offsets from the struck note, frame by
// frame: `prefix` once, then `cycle` over and over.
struct Shape {
    std::vector<int> prefix;
    std::vector<int> cycle;
    int at(std::size_t t) const {
        if (t < prefix.size()) return prefix[t];
        return cycle[(t - prefix.size()) % cycle.size()];
    }
    auto operator<=>(const Shape&) const = default;
};

constexpr std::size_t kShapeFrames = 64;  // the frames of a note a motion is read from
// A tone of an arpeggio moved to another distortion stays within a quarter
// tone of its pitch, where a listener still hears the same note.
constexpr double kArpeggioCents = 50.0;
constexpr std::size_t kLongestPrefix = 12;
constexpr std::size_t kLongestCycle = 8;

bool inOffsetRange(int d) { return d >= -8 && d <= 7; }

// The shortest prefix and cycle that play the offsets, seen twice for a
// cycle of more than one frame; nothing for a note without motion or one
// too wide for an envelope.
std::optional<Shape> fitShape(const std::vector<int>& d) {
    if (d.size() < 3) return std::nullopt;
    if (std::all_of(d.begin(), d.end(), [](int x) { return x == 0; })) return std::nullopt;
    if (!std::all_of(d.begin(), d.end(), inOffsetRange)) return std::nullopt;
    // The shortest prefix first: an arpeggio or a vibrato cycles from the
    // note's first frame; a slide runs into a held offset.
    for (std::size_t a = 0; a <= kLongestPrefix; ++a) {
        for (std::size_t p = 1; p <= kLongestCycle; ++p) {
            // A cycle seen once and begun again; a held offset seen once.
            if (a + (p > 1 ? p + 2 : 1) > d.size()) continue;
            bool fits = true;
            for (std::size_t t = a; t < d.size() && fits; ++t) fits = d[t] == d[a + (t - a) % p];
            if (!fits) continue;
            Shape shape;
            shape.prefix.assign(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(a));
            shape.cycle.assign(d.begin() + static_cast<std::ptrdiff_t>(a),
                               d.begin() + static_cast<std::ptrdiff_t>(a + p));
            return shape;
        }
    }
    return std::nullopt;
}

// ---- Instruments and percussion ------------------------------------------

using DrumFrames = std::vector<std::array<int, 3>>;  // AUDC, AUDF, AUDV

struct DrumGroup {
    DrumFrames frames;
    bool overlay = false;  // a note comes back right after it
    int uses = 0;
    int target = -1;
};

// Frames kept of a hit: a module's kTrackerPercussion (15) sounds, each up
// to 15 frames and its end byte (16 bytes, 240 in all), fit the replayer's
// percussion tables, which its 8-bit indexes hold to 255 bytes each.
constexpr int kMaxDrumFrames = 15;
// Noise this short before a note on its voice is the note's attack.
constexpr std::size_t kClickFrames = 2;
// A hit that hands over to a note and one that does not sound this far apart.
constexpr int kOverlayApart = 100;
constexpr int kEnvelopeTable = 256;
// A release longer than this rings on as a held note.
constexpr std::size_t kLongestRelease = 24;
// Two sounds of different motions sound this far apart, beyond their volumes.
constexpr long kMotionApart = 400;

int toVolume(double loudness, double loudest) {
    if (loudest <= 0.0) return 0;
    return std::clamp(static_cast<int>(std::lround(15.0 * loudness / loudest)), 0, 15);
}

struct Envelope {
    std::vector<int> attack;  // frames before the sustain
    int sustain = 0;
    std::vector<int> release;
};

int envelopeDistance(const Envelope& a, const Envelope& b) {
    int distance = 0;
    const std::size_t held = std::max(a.attack.size(), b.attack.size()) + 1;
    for (std::size_t t = 0; t < held; ++t) {
        const int x = t < a.attack.size() ? a.attack[t] : a.sustain;
        const int y = t < b.attack.size() ? b.attack[t] : b.sustain;
        distance += std::abs(x - y);
    }
    const std::size_t released = std::max(a.release.size(), b.release.size());
    for (std::size_t t = 0; t < released; ++t) {
        const int x = t < a.release.size() ? a.release[t] : 0;
        const int y = t < b.release.size() ? b.release[t] : 0;
        distance += std::abs(x - y);
    }
    return distance;
}

int drumDistance(const DrumFrames& a, const DrumFrames& b) {
    int distance = 0;
    for (std::size_t t = 0; t < std::max(a.size(), b.size()); ++t) {
        const std::array<int, 3> none{0, 0, 0};
        const auto& x = t < a.size() ? a[t] : none;
        const auto& y = t < b.size() ? b[t] : none;
        distance += (x[0] != y[0] ? 16 : 0) + std::abs(x[1] - y[1]) + 2 * std::abs(x[2] - y[2]);
    }
    return distance;
}

int finalGroup(const std::vector<int>& targets, int group) {
    while (targets[static_cast<std::size_t>(group)] >= 0) {
        group = targets[static_cast<std::size_t>(group)];
    }
    return group;
}

// "snare", then "snare 2", ...
std::string numbered(std::map<std::string, int>& seen, const std::string& name) {
    const int n = ++seen[name];
    return n == 1 ? name : name + " " + std::to_string(n);
}

// A drum as a musician names it: a short bright noise is a hat, a longer
// noise a snare, a tone falling in pitch or a low one a kick, another a tom.
std::string drumName(const DrumFrames& frames) {
    const int audc = frames.front()[0];
    const int first = frames.front()[1];
    const int last = frames.back()[1];
    const bool noise = audc == 8;
    if (noise) return (frames.size() <= 5 && first <= 12) || first <= 3 ? "hat" : "snare";
    return last > first || first >= 20 ? "kick" : "tom";
}

// ---- The build, step by step ---------------------------------------------

class Builder {
  public:
    // The loop is looked for once, outside; a speed given is taken instead
    // of the one the strikes ask for.
    Builder(const TrackerScore& score, const std::optional<SongLoop>& loop,
            std::optional<Speed> speed, std::vector<RowStretch> stretches = {})
        : score_(score), forcedSpeed_(speed), stretches_(std::move(stretches)) {
        span_ = std::min(score.channels[0].size(), score.channels[1].size());
        built_.loopSearched = score.untilLoop;
        built_.loop = loop;
    }

    Speed speed() const { return speed_; }

    Result<TrackerBuild> build() {
        built_.tuneFrameHz = score_.tuneFrameHz;
        markBeginnings();
        speed_ = forcedSpeed_ ? *forcedSpeed_ : chooseSpeed(strikes_);
        planSegments();
        for (std::size_t c = 0; c < 2; ++c) readRows(c);
        findLoudest();
        readMotions();
        fitInstruments();
        fitPercussion();
        std::array<std::vector<TrackerNote>, 2> notes;
        for (std::size_t c = 0; c < 2; ++c) notes[c] = writeNotes(c);
        chooseBeat();
        Status cut = cutPatterns(notes);
        if (!cut) return cut.error();
        writeMeta();
        built_.offset = speed_.offset;
        built_.frames = 0;
        for (const Segment& segment : segments_) {
            built_.frames += segment.frames(speed_);
            if (segment.hold) built_.tempoRows += segment.rows;
            if (segment.speed > 0 && !segment.hold) {
                built_.fastRows += segment.rows;
                built_.fastSpeeds.insert(segment.speed);
            }
        }
        return std::move(built_);
    }

  private:
    void markBeginnings() {
        std::array<std::vector<std::size_t>, 2> legato;
        for (std::size_t c = 0; c < 2; ++c) {
            const Line& line = score_.channels[c];
            begins_[c].assign(span_, false);
            tail_[c].assign(span_, false);
            for (std::size_t f = 0; f < span_; ++f) {
                begins_[c][f] = beginsAt(line, f);
                // The rows follow the gates: a note coming back as the drum
                // it gave way to ends, a channel turning to another voice
                // or distortion, and a change of tone inside a note are
                // heard where they fall, but set no rows.
                if (begins_[c][f] && line[f].struck) strikes_[c].push_back(f);
                if (newNoteAt(line, f)) legato[c].push_back(f);
            }
            markDrumTails(c);
            markArpeggios(c);
            // A channel that mostly plays legato sets rows by its new notes.
            if (strikes_[c].size() < legato[c].size() / 2) {
                strikes_[c].insert(strikes_[c].end(), legato[c].begin(), legato[c].end());
            }
            std::sort(strikes_[c].begin(), strikes_[c].end());
        }
        if ((strikes_[0].size() + strikes_[1].size()) * kFramesPerStrikeAtLeast < span_) {
            for (std::size_t c = 0; c < 2; ++c) {
                for (std::size_t f = 0; f < span_; ++f) {
                    if (newNoteAt(score_.channels[c], f, 2)) strikes_[c].push_back(f);
                }
                std::sort(strikes_[c].begin(), strikes_[c].end());
                strikes_[c].erase(std::unique(strikes_[c].begin(), strikes_[c].end()),
                                  strikes_[c].end());
            }
        }
        // The pass and the loop are read from the frames the speed sees.
        end_ = std::min(span_,
                        built_.loop ? built_.loop->start + built_.loop->length : score_.passFrames);
        for (auto& frames : strikes_) {
            frames.erase(std::remove_if(frames.begin(), frames.end(),
                                        [&](std::size_t f) { return f >= end_; }),
                         frames.end());
        }
    }

    // A SID drum is often a frame or two of noise and then a tone sweeping
    // in pitch or waveform on the same voice, a frame each, before the
    // note it gave way to (or silence). The sweep is part of the hit: one
    // percussion plays it frame by frame, where notes would need a row a
    // frame. It ends where a tone is held for two frames.
    void markDrumTails(std::size_t c) {
        const Line& line = score_.channels[c];
        for (std::size_t f = 0; f < span_; ++f) {
            if (!begins_[c][f] || !line[f].drum) continue;
            const int voice = line[f].voice;
            std::size_t t = f + 1;
            for (; t < span_ && t - f < static_cast<std::size_t>(kMaxDrumFrames); ++t) {
                const ScoreFrame& s = line[t];
                if (s.silent() || s.voice != voice || s.struck) break;
                if (s.drum) continue;
                const bool held = t + 1 < span_ && line[t + 1].voice == voice &&
                                  !line[t + 1].drum && line[t + 1].audc == s.audc &&
                                  line[t + 1].audf == s.audf;
                if (held) break;
            }
            // The frames of the sweep start nothing of their own; a tone
            // held after it begins a note there.
            for (std::size_t u = f + 1; u < t; ++u) {
                if (!line[u].drum) tail_[c][u] = true;
                begins_[c][u] = false;
            }
            if (t < span_ && !line[t].silent() && line[t].voice == voice && !line[t].drum) {
                begins_[c][t] = true;
            }
            f = t - 1;
        }
    }

    // An arpeggio the arrangement spread over distortions is one note where
    // one distortion holds all its tones (commonDistortion): its steps begin
    // nothing, so one instrument plays it. Elsewhere each step stays a note
    // of its own.
    void markArpeggios(std::size_t c) {
        const Line& line = score_.channels[c];
        std::size_t g = 0;
        while (g < span_) {
            if (!begins_[c][g] || partOfHit(c, g) || arpeggioStepAt(line, g)) {
                ++g;
                continue;
            }
            std::vector<std::pair<int, int>> tones{{line[g].audc, line[g].audf}};
            bool steps = false;
            std::size_t h = g + 1;
            for (; h < span_; ++h) {
                const ScoreFrame& s = line[h];
                if (s.silent() || s.drum || s.voice != line[g].voice || partOfHit(c, h)) break;
                if (begins_[c][h]) {
                    if (!arpeggioStepAt(line, h)) break;
                    steps = true;
                }
                tones.emplace_back(s.audc, s.audf);
            }
            if (steps && commonDistortion(line[g].audc, tones)) {
                for (std::size_t u = g + 1; u < h; ++u) begins_[c][u] = false;
            }
            g = h;
        }
    }

    // The frame is a hit's: its noise, or the tone swept after it.
    bool partOfHit(std::size_t c, std::size_t f) const {
        return score_.channels[c][f].drum || tail_[c][f];
    }

    void findLoudest() {
        for (const Line& line : score_.channels) {
            for (std::size_t f = 0; f < end_; ++f) {
                loudest_ = std::max(loudest_, static_cast<double>(line[f].loudness));
            }
        }
    }

    // Rows at one grid from the first, or for a loop one grid up to the
    // loop point and another from it, so the loop begins a pattern.
    void planSegments() {
        if (built_.loop) {
            // The loop begins on a row and holds whole rows: any later start
            // repeats as well, and a frame of jitter is not a row.
            SongLoop& loop = *built_.loop;
            const auto pair = static_cast<std::size_t>(speed_.pair());
            const auto unit =
                speed_.odd == speed_.even ? static_cast<std::size_t>(speed_.odd) : pair;
            if (loop.start > speed_.offset) {
                loop.start = speed_.offset + (loop.start - speed_.offset + pair - 1) / pair * pair;
            }
            loop.length = std::max(unit, (loop.length + unit / 2) / unit * unit);
            end_ = std::min(span_, loop.start + loop.length);
            speed_.offset = std::min(speed_.offset, loop.start);
            planStretch(speed_.offset, loop.start, false, 0);
            planStretch(loop.start, loop.start + loop.length, true, 1);
        } else {
            // A pass as long as asked: its last row may run past the score.
            planStretch(speed_.offset, std::min(end_, speed_.offset + score_.passFrames), true, 1);
        }
    }

    // Rows of the module's speed in the frames `frames` hold.
    int rowsIn(std::size_t frames) const {
        int rows =
            static_cast<int>(std::lround(static_cast<double>(frames) / (speed_.pair() / 2.0)));
        if (speed_.odd != speed_.even) rows = (rows + 1) / 2 * 2;
        return rows;
    }

    // The rows of the stretch [from, to), at least `least` of them.
    // `loops`: the sequences go back to its first row.
    void planStretch(std::size_t from, std::size_t to, bool loops, int least) {
        const std::size_t before = segments_.size();
        std::size_t origin = speed_.drifts ? planTempoRows(from, to, loops) : from;
        // Where shorter rows are asked for, each stretch of them is a
        // segment of its own (they start on rows of the module's speed, so
        // only the last may end inside a row).
        int speed = 0;
        auto close = [&](std::size_t end, int atLeast) {
            const std::size_t frames = end > origin ? end - origin : 0;
            const auto each = static_cast<std::size_t>(speed);
            const int rows = std::max(
                atLeast, speed > 0 ? static_cast<int>((frames + each - 1) / each) : rowsIn(frames));
            if (rows > 0) {
                segments_.push_back(
                    {origin, rows, speed, false, loops && segments_.size() == before});
            }
        };
        for (const RowStretch& stretch : stretches_) {
            if (stretch.begin > origin) {
                if (stretch.begin >= to) break;
                if (stretch.speed != speed) {
                    close(stretch.begin, 0);
                    origin = stretch.begin;
                }
            }
            speed = stretch.speed;
        }
        close(to, least);
    }

    // For a tempo that drifts: rows of the module's speed from `from`, and
    // where the strikes from one on come a frame or two late (and the next
    // strike no less), a row of those frames before the row they are late
    // for, so the module keeps the tune's time. A single late note sets no
    // row. Returns the frame where the rows after the last such row begin.
    std::size_t planTempoRows(std::size_t from, std::size_t to, bool loops) {
        const auto row = static_cast<std::size_t>(speed_.odd);
        std::vector<std::size_t> merged;
        for (const auto& frames : strikes_) {
            for (const std::size_t f : frames) {
                if (f >= from && f < to) merged.push_back(f);
            }
        }
        std::sort(merged.begin(), merged.end());
        merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
        std::size_t origin = from;
        // How late a strike comes for its nearest row, from `origin`.
        auto late = [&](std::size_t f) {
            const std::size_t into = (f - origin) % row;
            return into <= row / 2 ? static_cast<int>(into) : -static_cast<int>(row - into);
        };
        for (std::size_t i = 0; i < merged.size(); ++i) {
            const std::size_t f = merged[i];
            if (f < origin) continue;
            const int by = late(f);
            const std::size_t rows = (f - origin + row / 2) / row;
            if (by < 1 || rows == 0) continue;
            if (i + 1 < merged.size() && late(merged[i + 1]) < by) continue;
            const std::size_t at = origin + rows * row;
            // Nothing may begin in the frames the row holds (the strikes are
            // in order: only the one before could).
            if (i > 0 && merged[i - 1] >= at) continue;
            segments_.push_back(
                {origin, static_cast<int>(rows), 0, false, loops && origin == from});
            segments_.push_back({at, 1, by, true});
            origin = at + static_cast<std::size_t>(by);
        }
        return origin;
    }

    // A note let go that falls silent soon, before the next note: its
    // release is an envelope's. One that rings on (a long SID release) is
    // held instead, so the module keeps sounding it.
    bool fadesBy(std::size_t c, std::size_t released) const {
        const Line& line = score_.channels[c];
        const int voice = line[released].voice;
        for (std::size_t f = released; f < std::min(end_, released + kLongestRelease); ++f) {
            if (line[f].silent() || line[f].voice != voice) return true;
            if (f > released && begins_[c][f]) return false;
        }
        return released + kLongestRelease >= end_;
    }

    // The frame of the melodic note that follows the hit at `hit` on its
    // voice before `to`, when the hit is a click (a frame or two of noise)
    // and the note sounds longer; `to` when there is none.
    std::size_t noteAfterHit(std::size_t c, std::size_t hit, std::size_t to) const {
        const Line& line = score_.channels[c];
        if (!line[hit].drum) return to;
        std::size_t g = hit + 1;
        while (g < to && !begins_[c][g]) ++g;
        if (g >= to || line[g].drum || line[g].voice != line[hit].voice) return to;
        std::size_t last = g + 1;
        while (last < end_ && !begins_[c][last] && !line[last].silent()) ++last;
        return g - hit <= kClickFrames && last - g > g - hit ? g : to;
    }

    // The frame where another voice takes the channel from a note struck at
    // `struck`, when it holds the channel from there to the row's end
    // `rowEnd`, longer than the struck note sounds (the arrangement hands
    // the channel on): the row plays what is heard most. `struck` when not.
    std::size_t voiceAfterStrike(std::size_t c, std::size_t struck, std::size_t rowEnd) const {
        const Line& line = score_.channels[c];
        if (line[struck].drum || line[struck].silent()) return struck;
        std::size_t g = struck + 1;
        while (g < rowEnd && line[g].voice == line[struck].voice) ++g;
        if (g >= rowEnd || line[g].silent() || line[g].drum || rowEnd - g <= g - struck) {
            return struck;
        }
        for (std::size_t f = g; f < rowEnd; ++f) {
            if (line[f].voice != line[g].voice || line[f].drum) return struck;
        }
        return g;
    }

    // How many of a segment's rows make one row of the module's speed.
    int musicalShare(const Segment& segment) const {
        return segment.speed > 0 && !segment.hold ? std::max(1, speed_.odd / segment.speed) : 1;
    }

    std::size_t rowFrame(const Segment& segment, int r) const {
        return segment.begin +
               static_cast<std::size_t>(segment.speed > 0 ? r * segment.speed : speed_.rowStart(r));
    }

    const ScoreFrame& frameAt(std::size_t c, std::size_t f) const {
        static const ScoreFrame kSilence{};
        return f < end_ ? score_.channels[c][f] : kSilence;
    }

    // Which row each note, hit and pause belongs to; the notes they start.
    void readRows(std::size_t c) {
        int voice = 0;
        bool drum = false, melodic = false;
        int open = -1;
        auto closeNote = [&](std::size_t end) {
            if (open < 0) return;
            Note& n = notes_[static_cast<std::size_t>(open)];
            n.end = std::max(end, n.start + 1);
            n.released = n.end;
            for (std::size_t f = n.start + 1; f < n.end && f < end_; ++f) {
                if (score_.channels[c][f].released) {
                    n.released = f;
                    break;
                }
            }
            open = -1;
        };
        for (const Segment& segment : segments_) {
            if (segment.hold) {
                for (int r = 0; r < segment.rows; ++r) {
                    Row row;
                    row.at = row.frame = rowFrame(segment, r);
                    rows_[c].push_back(row);
                }
                continue;
            }
            for (int r = 0; r < segment.rows; ++r) {
                // The frames nearest to this row's start belong to it.
                const std::size_t at = rowFrame(segment, r);
                const std::size_t from = r == 0 ? at : (rowFrame(segment, r - 1) + at + 1) / 2;
                const std::size_t to =
                    std::min(end_, r + 1 == segment.rows ? rowFrame(segment, r + 1)
                                                         : (at + rowFrame(segment, r + 1) + 1) / 2);
                Row row;
                row.at = at;
                row.frame = at;
                // Of what begins near the row, a struck note or hit first:
                // a frame the arrangement gives another voice just before
                // a strike is no note of the row.
                std::size_t begun = to, struck = to, released = to;
                for (std::size_t f = from; f < to; ++f) {
                    if (begins_[c][f] && begun == to) begun = f;
                    if (begins_[c][f] && score_.channels[c][f].struck && struck == to) struck = f;
                    if (score_.channels[c][f].released && released == to) released = f;
                }
                if (struck < to) begun = struck;
                const ScoreFrame& target = frameAt(c, at);
                std::size_t startAt = to;
                bool afterHit = false;
                if (begun < to) {
                    startAt = begun;
                    // A hit the voice's note follows within the row (a
                    // noise attack on a bass note, as many drivers play
                    // it): the row keeps the one heard longer.
                    if (const std::size_t g = noteAfterHit(c, begun, to); g < to) {
                        startAt = g;
                        afterHit = true;
                    } else if (const std::size_t h = voiceAfterStrike(
                                   c, begun, std::min(end_, rowFrame(segment, r + 1)));
                               h > begun) {
                        startAt = h;
                        afterHit = true;
                    }
                } else if (!target.silent() &&
                           (target.voice != voice || (at < end_ && partOfHit(c, at)) != drum)) {
                    startAt = at;  // taken over without a strike of its own
                }
                if (startAt < to) {
                    const ScoreFrame& n = score_.channels[c][startAt];
                    row.resumed = !n.struck && !afterHit;
                    closeNote(at);
                    voice = n.voice;
                    drum = n.drum;
                    row.frame = startAt;
                    if (n.drum) {
                        row.kind = RowKind::Drum;
                        melodic = false;
                    } else {
                        row.kind = RowKind::Note;
                        melodic = true;
                        Note note;
                        note.channel = c;
                        note.start = startAt;
                        note.end = note.released = end_;
                        note.voice = n.voice;
                        note.audc = n.audc;
                        note.struck = note.most = n.audf;
                        notes_.push_back(note);
                        open = static_cast<int>(notes_.size()) - 1;
                        row.note = open;
                    }
                } else if (melodic &&
                           (target.silent() || (released < to && fadesBy(c, released)))) {
                    row.kind = RowKind::Pause;
                    melodic = false;
                }
                if (target.silent() && !melodic && begun == to) voice = 0;
                rows_[c].push_back(row);
            }
        }
        closeNote(end_);
    }

    // For a note whose tones (AUDC, AUDF) change distortion, an arpeggio the
    // arrangement spread over the TIA's waveforms: the distortion on which
    // each tone has a frequency within kArpeggioCents of its pitch, all of
    // them within an envelope's offsets of one note; the nearest in pitch
    // overall. Nothing for a note on one distortion, or where none holds it.
    std::optional<int> commonDistortion(int struckAudc,
                                        const std::vector<std::pair<int, int>>& tones) const {
        std::array<bool, 16> on{};
        for (const auto& tone : tones) on[static_cast<std::size_t>(tone.first & 15)] = true;
        on[static_cast<std::size_t>(struckAudc & 15)] = true;
        if (std::count(on.begin(), on.end(), true) < 2) return std::nullopt;
        std::optional<int> best;
        double bestError = 0.0;
        for (int candidate = 0; candidate < 16; ++candidate) {
            if (!on[static_cast<std::size_t>(candidate)] ||
                score_.divider[static_cast<std::size_t>(candidate)] <= 0) {
                continue;
            }
            double error = 0.0;
            bool fits = true;
            int low = 31, high = 0;
            for (const auto& [audc, audf] : tones) {
                const int v = audc == candidate ? audf : nearestAudf(audc, audf, candidate);
                const std::optional<double> cents =
                    centsApart(score_.divider, candidate, v, audc, audf);
                low = std::min(low, v);
                high = std::max(high, v);
                // (An envelope's offsets span -8..+7 around the note.)
                if (!cents || *cents > kArpeggioCents || high - low > 15) {
                    fits = false;
                    break;
                }
                error += *cents;
            }
            if (fits && (!best || error < bestError)) {
                best = candidate;
                bestError = error;
            }
        }
        return best;
    }

    // Each note's motion, the frequency heard longest, and the motions that
    // recur on more than one note.
    void readMotions() {
        std::map<std::pair<int, Shape>, int> uses;
        std::vector<std::optional<Shape>> own(notes_.size());
        for (std::size_t i = 0; i < notes_.size(); ++i) {
            Note& n = notes_[i];
            const Line& line = score_.channels[n.channel];
            // The note's tones, up to the next note; an arpeggio may take
            // its notes on more than one distortion.
            std::vector<std::pair<int, int>> tones;
            for (std::size_t f = n.start; f < n.end && f < end_; ++f) {
                const ScoreFrame& s = line[f];
                if (s.silent() || s.drum || s.voice != n.voice) break;
                if (f > n.start && begins_[n.channel][f]) break;
                tones.emplace_back(s.audc, s.audf);
            }
            const std::optional<int> common = commonDistortion(n.audc, tones);
            if (common) {
                // All its notes on one distortion, each at its nearest
                // frequency there: one instrument plays the arpeggio.
                for (auto& [audc, audf] : tones) {
                    audf = audc == *common ? audf : nearestAudf(audc, audf, *common);
                    audc = *common;
                }
                // The note's value: the first tone, or the nearest from
                // which the envelope's offsets reach them all.
                int low = 31, high = 0;
                for (const auto& tone : tones) {
                    low = std::min(low, tone.second);
                    high = std::max(high, tone.second);
                }
                n.struck = std::clamp(tones.front().second, high - 7, low + 8);
                n.audc = *common;
                n.spread = true;
            }
            std::vector<int> offsets;
            std::array<int, 32> heard{};
            for (const auto& [audc, audf] : tones) {
                if (audc != n.audc) break;
                ++heard[static_cast<std::size_t>(audf & 31)];
                if (offsets.size() < kShapeFrames) offsets.push_back(audf - n.struck);
            }
            int most = n.struck;
            for (int v = 0; v < 32; ++v) {
                if (heard[static_cast<std::size_t>(v)] >
                    heard[static_cast<std::size_t>(most & 31)]) {
                    most = v;
                }
            }
            n.most = most;
            // The frame where the next note takes over may already move.
            own[i] = fitShape(offsets);
            if (!own[i] && offsets.size() > 3) {
                offsets.pop_back();
                own[i] = fitShape(offsets);
            }
            if (own[i]) ++uses[{n.audc, *own[i]}];
        }
        for (std::size_t i = 0; i < notes_.size(); ++i) {
            if (!own[i] || uses[{notes_[i].audc, *own[i]}] < 2) continue;
            const auto found = std::find(shapes_.begin(), shapes_.end(), *own[i]);
            if (found == shapes_.end()) {
                shapes_.push_back(*own[i]);
                notes_[i].shape = static_cast<int>(shapes_.size());
            } else {
                notes_[i].shape = static_cast<int>(found - shapes_.begin()) + 1;
            }
        }
    }

    const Shape* shapeOf(int id) const {
        return id > 0 ? &shapes_[static_cast<std::size_t>(id - 1)] : nullptr;
    }

    // The note's voice as heard at f: on its channel, or on the other where
    // the arrangement swapped the two for a moment (the console's one
    // speaker sums the channels, so the note sounds on as it was).
    double loudnessAt(const Note& n, std::size_t f) const {
        if (f >= end_) return 0.0;
        const ScoreFrame& s = score_.channels[n.channel][f];
        if (s.voice == n.voice) return static_cast<double>(s.loudness);
        const ScoreFrame& other = score_.channels[1 - n.channel][f];
        return !s.silent() && other.voice == n.voice && !other.drum
                   ? static_cast<double>(other.loudness)
                   : 0.0;
    }

    // The loudness heard on a group's notes, frame by frame from their starts
    // while held and from their releases after.
    Envelope fitEnvelope(const std::vector<int>& members, int budget) const {
        std::vector<double> heldSum, releaseSum;
        std::vector<int> heldCount, releaseCount;
        auto add = [](std::vector<double>& sum, std::vector<int>& count, std::size_t t, double x) {
            if (sum.size() <= t) {
                sum.resize(t + 1, 0.0);
                count.resize(t + 1, 0);
            }
            sum[t] += x;
            ++count[t];
        };
        const auto longest = static_cast<std::size_t>(kTrackerMaxEnvelope);
        for (const int i : members) {
            const Note& o = notes_[static_cast<std::size_t>(i)];
            for (std::size_t f = o.start; f < o.released && f - o.start < longest; ++f) {
                add(heldSum, heldCount, f - o.start, loudnessAt(o, f));
            }
            for (std::size_t f = o.released; f < o.end && f - o.released < longest; ++f) {
                add(releaseSum, releaseCount, f - o.released, loudnessAt(o, f));
            }
        }
        // A frame counts where at least half the notes are still there, so
        // one long note does not make the envelope of many short ones.
        const int quorum = std::max<int>(1, static_cast<int>(members.size()) / 2);
        Envelope envelope;
        std::vector<int> held;
        for (std::size_t t = 0; t < heldSum.size() && heldCount[t] >= quorum; ++t) {
            held.push_back(toVolume(heldSum[t] / heldCount[t], loudest_));
        }
        if (held.empty()) held.push_back(0);
        // The sustain is where the held level stops changing.
        std::size_t settle = held.size() - 1;
        while (settle > 0 && held[settle - 1] == held.back()) --settle;
        envelope.sustain = held.back();
        envelope.attack.assign(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(settle));
        const int released = releaseCount.empty() ? 0 : std::max(1, releaseCount[0] / 2);
        for (std::size_t t = 0; t < releaseSum.size() && releaseCount[t] >= released; ++t) {
            envelope.release.push_back(toVolume(releaseSum[t] / releaseCount[t], loudest_));
        }
        while (!envelope.release.empty() && envelope.release.back() == 0) {
            envelope.release.pop_back();
        }
        envelope.release.push_back(0);  // after its release the note is silent

        // The SID's releases are long, and a release cut short silences a
        // note the song still sounds: it may take two thirds of the frames.
        const int releaseRoom = std::max(1, budget * 2 / 3);
        if (static_cast<int>(envelope.release.size()) > releaseRoom) {
            envelope.release.resize(static_cast<std::size_t>(releaseRoom - 1));
            envelope.release.push_back(0);
        }
        const int attackRoom = budget - 1 - static_cast<int>(envelope.release.size());
        if (static_cast<int>(envelope.attack.size()) > attackRoom) {
            envelope.attack.resize(static_cast<std::size_t>(std::max(0, attackRoom)));
        }
        return envelope;
    }

    // How a note sounds, for grouping: distortion, motion, and how loud it
    // holds and whether it falls away.
    using Sound = std::tuple<int, int, int, int, bool>;
    Sound soundOf(const Note& n) const {
        // How many frames it takes to reach its peak, coarser when slow.
        double peak = 0.0;
        std::size_t rise = 0;
        for (std::size_t f = n.start; f < std::min(n.released, n.start + 24); ++f) {
            if (loudnessAt(n, f) > peak) {
                peak = loudnessAt(n, f);
                rise = f - n.start;
            }
        }
        const int attack = rise < 8 ? static_cast<int>(rise) : 6 + static_cast<int>(rise) / 4;
        const std::size_t later = std::min(n.start + 16, std::max(n.start, n.released - 1));
        const double level = loudnessAt(n, later);
        return {n.audc, n.shape, attack, toVolume(level, loudest_) / 2, level < 0.6 * peak};
    }

    void fitInstruments() {
        struct Group {
            int audc = 0;
            int shape = 0;
            std::vector<int> members;
            int target = -1;
        };
        std::map<Sound, int> byKey;
        std::vector<Group> groups;
        for (std::size_t i = 0; i < notes_.size(); ++i) {
            const auto key = soundOf(notes_[i]);

            auto [it, added] = byKey.try_emplace(key, static_cast<int>(groups.size()));
            if (added) groups.push_back({notes_[i].audc, notes_[i].shape, {}, -1});
            groups[static_cast<std::size_t>(it->second)].members.push_back(static_cast<int>(i));
            notes_[i].group = it->second;
        }
        auto live = [&] {
            int n = 0;
            for (const Group& g : groups) n += g.target < 0 ? 1 : 0;
            return n;
        };
        auto budget = [&] {
            return std::min(kTrackerMaxEnvelope,
                            kEnvelopeTable / std::max(1, std::min(live(), kTrackerInstruments)) -
                                2 - static_cast<int>(kLongestPrefix + kLongestCycle) / 2);
        };
        std::vector<Envelope> envelopes(groups.size());
        auto refit = [&](std::size_t g) {
            envelopes[g] = fitEnvelope(groups[g].members, budget());
        };
        for (std::size_t g = 0; g < groups.size(); ++g) refit(g);
        while (live() > kTrackerInstruments) {
            // The closest pair, on one distortion if any pair shares one.
            int bestA = -1, bestB = -1;
            long bestDistance = 0;
            for (std::size_t a = 0; a < groups.size(); ++a) {
                for (std::size_t b = a + 1; b < groups.size(); ++b) {
                    if (groups[a].target >= 0 || groups[b].target >= 0) continue;
                    const long apart = groups[a].audc == groups[b].audc ? 0 : 1'000'000;
                    const long motion = groups[a].shape == groups[b].shape ? 0 : kMotionApart;
                    const long distance =
                        apart + motion + envelopeDistance(envelopes[a], envelopes[b]);
                    if (bestA < 0 || distance < bestDistance) {
                        bestA = static_cast<int>(a);
                        bestB = static_cast<int>(b);
                        bestDistance = distance;
                    }
                }
            }
            // The one with fewer notes joins the other.
            auto& a = groups[static_cast<std::size_t>(bestA)];
            auto& b = groups[static_cast<std::size_t>(bestB)];
            const bool aJoins = a.members.size() < b.members.size();
            Group& from = aJoins ? a : b;
            Group& into = aJoins ? b : a;
            from.target = aJoins ? bestB : bestA;
            if (from.audc == into.audc) {
                into.members.insert(into.members.end(), from.members.begin(), from.members.end());
            }
            refit(static_cast<std::size_t>(aJoins ? bestB : bestA));
            ++built_.instrumentsMerged;
        }
        for (std::size_t g = 0; g < groups.size(); ++g) refit(g);
        std::vector<int> targets;
        for (const Group& g : groups) targets.push_back(g.target);
        std::vector<int> slotOf(groups.size(), -1);
        std::map<std::string, int> seen;
        int slot = 0;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (groups[g].target >= 0) continue;
            TrackerInstrument& in = built_.module.instruments[static_cast<std::size_t>(slot)];
            writeInstrument(in, envelopes[g], shapeOf(groups[g].shape));
            in.waveform = groups[g].audc;
            in.name = numbered(seen, instrumentName(groups[g].members, groups[g].shape));
            slotOf[g] = slot++;
        }
        for (Note& n : notes_) {
            const auto kept = static_cast<std::size_t>(finalGroup(targets, n.group));
            slot_.push_back(slotOf[kept]);
            keptAudc_.push_back(groups[kept].audc);
            heldMotion_.push_back(groups[kept].shape == n.shape);
        }
    }

    // The envelope's frames: the attack (as long as the motion's prefix at
    // least, so the sustain starts where its cycle does), the sustain held
    // for one cycle, the release; the motion's offsets beside them.
    static void writeInstrument(TrackerInstrument& in, const Envelope& e, const Shape* shape) {
        std::vector<int> attack = e.attack;
        std::size_t cycle = 1;
        if (shape != nullptr) {
            cycle = shape->cycle.size();
            std::size_t a = std::max(attack.size(), shape->prefix.size());
            while ((a - shape->prefix.size()) % cycle != 0) ++a;
            attack.resize(a, e.sustain);
        }
        in.volumes = attack;
        in.sustainStart = static_cast<int>(attack.size());
        in.volumes.insert(in.volumes.end(), cycle, e.sustain);
        in.releaseStart = in.sustainStart + static_cast<int>(cycle);
        in.volumes.insert(in.volumes.end(), e.release.begin(), e.release.end());
        in.frequencies.assign(in.volumes.size(), 0);
        if (shape != nullptr) {
            // A silent frame keeps no offset: offset -8 at volume 0 is the
            // byte that ends an envelope in the replayer's table.
            for (std::size_t t = 0; t < in.frequencies.size(); ++t) {
                in.frequencies[t] = in.volumes[t] == 0 ? 0 : shape->at(t);
            }
        }
    }

    // A melodic sound as a musician names it: an arpeggio, a vibrato, a
    // slide by its motion, otherwise a bass or a lead by its pitch.
    std::string instrumentName(const std::vector<int>& members, int shape) const {
        if (const Shape* s = shapeOf(shape)) {
            if (s->cycle.size() == 1) return "slide";
            int spread = 0;
            for (const int d : s->cycle) spread = std::max(spread, std::abs(d - s->cycle.front()));
            return s->cycle.size() <= 4 && spread > 1 ? "arp" : "vibrato";
        }
        double hz = 0.0;
        for (const int i : members) {
            const Note& n = notes_[static_cast<std::size_t>(i)];
            const int d = score_.divider[static_cast<std::size_t>(n.audc & 15)];
            hz += d > 0 ? 31440.0 / (d * (n.most + 1.0)) : 0.0;
        }
        hz /= std::max<std::size_t>(1, members.size());
        return hz < 160.0 ? "bass" : "lead";
    }

    // The AUDF on distortion `to` nearest in pitch to AUDF `audf` on `from`.
    int nearestAudf(int from, int audf, int to) const {
        const int a = score_.divider[static_cast<std::size_t>(from & 15)];
        const int b = score_.divider[static_cast<std::size_t>(to & 15)];
        if (a <= 0 || b <= 0) return audf;
        const double target = a * (audf + 1.0) / b - 1.0;
        return std::clamp(static_cast<int>(std::lround(target)), 0, 31);
    }

    void fitPercussion() {
        std::map<std::pair<DrumFrames, bool>, int> byFrames;
        std::vector<DrumGroup> groups;
        for (std::size_t c = 0; c < 2; ++c) {
            auto& rows = rows_[c];
            for (std::size_t r = 0; r < rows.size(); ++r) {
                Row& row = rows[r];
                if (row.kind != RowKind::Drum) continue;
                const DrumFrames frames = drumFrames(c, row.frame);
                // A note the drum broke into goes on at once after it, in
                // its sustain, as the song has it, instead of waiting for
                // its row and attacking again. (Rows keep their parity
                // across patterns: with two speeds every stretch and
                // pattern has an even number of rows.)
                const std::size_t rowFrames =
                    r + 1 < rows.size()
                        ? rows[r + 1].at - row.at
                        : static_cast<std::size_t>(r % 2 == 0 ? speed_.odd : speed_.even);
                const bool overlay = r + 1 < rows.size() && rows[r + 1].kind == RowKind::Note &&
                                     rows[r + 1].resumed && frames.size() < rowFrames;
                auto [it, added] =
                    byFrames.try_emplace({frames, overlay}, static_cast<int>(groups.size()));
                if (added) groups.push_back({frames, overlay, 0, -1});
                ++groups[static_cast<std::size_t>(it->second)].uses;
                row.note = it->second;
            }
        }
        auto live = [&] {
            int n = 0;
            for (const DrumGroup& g : groups) n += g.target < 0 ? 1 : 0;
            return n;
        };
        while (live() > kTrackerPercussion) {
            // The least used hit joins the one it sounds closest to.
            int from = -1;
            for (std::size_t g = 0; g < groups.size(); ++g) {
                if (groups[g].target >= 0) continue;
                if (from < 0 || groups[g].uses < groups[static_cast<std::size_t>(from)].uses) {
                    from = static_cast<int>(g);
                }
            }
            int into = -1, bestDistance = 0;
            for (std::size_t g = 0; g < groups.size(); ++g) {
                if (groups[g].target >= 0 || static_cast<int>(g) == from) continue;
                const DrumGroup& other = groups[static_cast<std::size_t>(from)];
                const int d = drumDistance(groups[g].frames, other.frames) +
                              (groups[g].overlay != other.overlay ? kOverlayApart : 0);
                if (into < 0 || d < bestDistance) {
                    into = static_cast<int>(g);
                    bestDistance = d;
                }
            }
            groups[static_cast<std::size_t>(from)].target = into;
            groups[static_cast<std::size_t>(into)].uses +=
                groups[static_cast<std::size_t>(from)].uses;
            ++built_.percussionMerged;
        }
        std::vector<int> targets;
        for (const DrumGroup& g : groups) targets.push_back(g.target);
        std::vector<int> slots(groups.size(), -1);
        std::map<std::string, int> seen;
        int slot = 0;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (groups[g].target >= 0) continue;
            TrackerPercussion& p = built_.module.percussion[static_cast<std::size_t>(slot)];
            const DrumFrames& frames = groups[g].frames;
            p.name = numbered(seen, drumName(frames));
            p.overlay = groups[g].overlay;
            p.waveforms.clear();
            p.frequencies.clear();
            p.volumes.clear();
            for (const auto& [audc, audf, audv] : frames) {
                p.waveforms.push_back(audc);
                p.frequencies.push_back(audf);
                p.volumes.push_back(audv);
            }
            slots[g] = slot++;
        }
        for (std::size_t c = 0; c < 2; ++c) {
            for (Row& row : rows_[c]) {
                if (row.kind == RowKind::Drum) {
                    row.note = slots[static_cast<std::size_t>(finalGroup(targets, row.note))];
                }
            }
        }
    }

    // A hit's frames as the song plays them, until the channel turns to
    // something else; trailing silence dropped. Its pitch sweep is its
    // frequency sequence.
    DrumFrames drumFrames(std::size_t c, std::size_t start) const {
        const Line& line = score_.channels[c];
        DrumFrames frames;
        for (std::size_t f = start; f < end_ && frames.size() < kMaxDrumFrames; ++f) {
            const ScoreFrame& n = line[f];
            if (n.silent() || !partOfHit(c, f) || n.voice != line[start].voice) break;
            if (f > start && begins_[c][f]) break;
            frames.push_back({n.audc, n.audf, toVolume(n.loudness, loudest_)});
        }
        if (frames.empty()) frames.push_back({8, 0, 0});
        while (frames.size() > 1 && frames.back()[2] == 0) frames.pop_back();
        return frames;
    }

    // The offset instrument `slot`'s envelope adds to a note's frequency on
    // its frame `t`, counted from the frame it was struck: the attack once,
    // then the sustain over and over.
    int envelopeOffset(int slot, std::size_t t) const {
        const TrackerInstrument& in = built_.module.instruments[static_cast<std::size_t>(slot)];
        const auto sustain = static_cast<std::size_t>(in.sustainStart);
        const auto release = static_cast<std::size_t>(in.releaseStart);
        std::size_t index = t;
        if (t >= release)
            index = sustain + (t - sustain) % std::max<std::size_t>(1, release - sustain);
        return index < in.frequencies.size() ? in.frequencies[index] : 0;
    }

    std::vector<TrackerNote> writeNotes(std::size_t c) const {
        std::vector<TrackerNote> out;
        const Line& line = score_.channels[c];
        // The melodic note playing, the frequency the module plays it at,
        // the frame its envelope started, and whether that is known (a note
        // an overlay starts begins in its sustain, earlier than its row).
        int open = -1;
        int value = 0;
        std::size_t envelopeFrom = 0;
        bool fromRow = true;
        bool overlay = false;  // the row before was a hit that hands over
        for (const Row& row : rows_[c]) {
            TrackerNote note;
            const bool afterOverlay = overlay;
            overlay = false;
            switch (row.kind) {
                case RowKind::Pause:
                    note.type = TrackerNoteType::Pause;
                    open = -1;
                    break;
                case RowKind::Drum:
                    note.type = TrackerNoteType::Percussion;
                    note.number = row.note;
                    overlay = built_.module.percussion[static_cast<std::size_t>(row.note)].overlay;
                    open = -1;
                    break;
                case RowKind::Note: {
                    const auto i = static_cast<std::size_t>(row.note);
                    const Note& n = notes_[i];
                    // The struck note where its instrument holds the motion
                    // (or there is none), else the note heard longest.
                    const int own = heldMotion_[i] ? n.struck : n.most;
                    note.type = TrackerNoteType::Instrument;
                    note.number = slot_[i];
                    note.value =
                        keptAudc_[i] == n.audc ? own : nearestAudf(n.audc, own, keptAudc_[i]);
                    open = static_cast<int>(i);
                    value = note.value;
                    envelopeFrom = row.at;
                    fromRow = !afterOverlay;
                    break;
                }
                case RowKind::Hold: {
                    // A note whose motion its instrument does not play, and
                    // whose pitch moves: a slide to where the song is, net of
                    // what the instrument's envelope adds, or struck again
                    // when too far.
                    if (open < 0) break;
                    const auto i = static_cast<std::size_t>(open);
                    const Note& n = notes_[i];
                    if ((heldMotion_[i] && n.shape != 0) || keptAudc_[i] != n.audc ||
                        row.at >= end_)
                        break;
                    const ScoreFrame& s = line[row.at];
                    if (s.silent() || s.drum || s.voice != n.voice) break;
                    if (s.audc != n.audc && !n.spread) break;
                    const int heard =
                        s.audc == n.audc ? s.audf : nearestAudf(s.audc, s.audf, n.audc);
                    const int offset =
                        fromRow ? envelopeOffset(slot_[i], row.at - envelopeFrom) : 0;
                    const int target = heard - offset;
                    if (target < 0 || target > 31) break;
                    const int step = target - value;
                    if (step == 0) break;
                    if (std::abs(step) <= 7) {
                        note.type = TrackerNoteType::Slide;
                        note.value = step;
                    } else {
                        note.type = TrackerNoteType::Instrument;
                        note.number = slot_[i];
                        note.value = target;
                        envelopeFrom = row.at;
                        fromRow = true;
                    }
                    value = target;
                    break;
                }
            }
            out.push_back(note);
        }
        return out;
    }

    // Rows per beat: the beat of about half a second (0.33 to 0.8) on whose
    // rows the most hits and notes fall, hits counting twice.
    void chooseBeat() {
        const double rowSeconds = speed_.pair() / 2.0 / score_.tuneFrameHz;
        // By the bars' rows: those a drifting tempo adds hold what plays,
        // and shorter rows count as the row of the module's speed they are
        // part of.
        std::vector<int> weight;
        std::size_t r = 0;
        const std::size_t rows = std::min(rows_[0].size(), rows_[1].size());
        for (const Segment& segment : segments_) {
            const int per = segment.hold ? 0 : musicalShare(segment);
            for (int i = 0; i < segment.rows && r < rows; ++i, ++r) {
                if (per == 0) continue;
                if (i % per == 0) weight.push_back(0);
                for (std::size_t c = 0; c < 2; ++c) {
                    const RowKind kind = rows_[c][r].kind;
                    weight.back() += kind == RowKind::Drum ? 2 : kind == RowKind::Note ? 1 : 0;
                }
            }
        }
        int best = 0;
        double bestScore = -1.0;
        for (int beat = 2; beat <= 16; beat += speed_.rowStep()) {
            const double seconds = beat * rowSeconds;
            if (seconds < 0.33 || seconds > 0.8) continue;
            double on = 0.0, all = 0.0;
            for (std::size_t r = 0; r < weight.size(); ++r) {
                all += weight[r];
                if (r % static_cast<std::size_t>(beat) == 0) on += weight[r];
            }
            // On-beat weight against what an even spread would give, a
            // beat near half a second breaking ties.
            const double score = (all > 0.0 ? on * beat / all : 0.0) - std::fabs(seconds - 0.5);
            if (score > bestScore) {
                best = beat;
                bestScore = score;
            }
        }
        if (best == 0) {
            best = std::clamp(static_cast<int>(std::lround(0.5 / rowSeconds)), 2, 16);
            if (speed_.odd != speed_.even) best = (best + 1) / 2 * 2;
        }
        built_.module.rowsPerBeat = best;
        chooseDownbeat(weight);
    }

    // The row of the first bar line: where, a bar apart, the most hits and
    // notes fall (a tune may begin with an upbeat). Row 0 unless another
    // row clearly leads.
    void chooseDownbeat(const std::vector<int>& weight) {
        const int bar = kBeatsPerBar * built_.module.rowsPerBeat;
        std::vector<long> on(static_cast<std::size_t>(bar), 0);
        for (std::size_t r = 0; r < weight.size(); ++r) {
            on[r % static_cast<std::size_t>(bar)] += weight[r];
        }
        downbeat_ = 0;
        for (int p = speed_.rowStep(); p < bar; p += speed_.rowStep()) {
            const long lead = on[static_cast<std::size_t>(p)];
            if (lead * 4 > on[0] * 5 && lead > on[static_cast<std::size_t>(downbeat_)]) {
                downbeat_ = p;
            }
        }
    }

    // Each channel cut on one grid of bars from the first bar line, into
    // patterns of one length that fits the replayer's tables (a bass line
    // may repeat every bar, a melody every four): whole bars, the fewest
    // bytes of those, unless other lengths take a tenth fewer.
    Status cutPatterns(const std::array<std::vector<TrackerNote>, 2>& notes) {
        const int bar = kBeatsPerBar * built_.module.rowsPerBeat;
        // What a cut stores, per channel: its bytes, its new patterns, its
        // entries and the entry its goto goes back to.
        struct Cut {
            std::array<long, 2> bytes{};
            std::array<int, 2> patterns{}, entries{}, back{};
        };
        // The lengths tried are many: a pattern is told by a hash of its
        // rows, read off per-channel prefix sums (the cut itself compares
        // the rows).
        const RowHashes hashes(notes);
        // One length on both channels, as one pool of patterns (they share
        // those they play alike: a silent bar, a doubled line) and as a pool
        // per channel.
        auto cutsOf = [&](int length, int phase) {
            std::array<Cut, 2> cuts;  // shared, apart
            std::unordered_set<std::uint64_t> both;
            std::array<std::unordered_set<std::uint64_t>, 2> own;
            forEachCut(
                {length, length}, phase,
                [&](std::size_t c, bool opens, std::size_t first, std::size_t count, int speed) {
                    const std::uint64_t key = hashes.of(c, first, count, speed);
                    const std::array<bool, 2> added{both.insert(key).second,
                                                    own[c].insert(key).second};
                    for (std::size_t k = 0; k < 2; ++k) {
                        Cut& cut = cuts[k];
                        if (added[k]) {
                            cut.bytes[c] += 3 + static_cast<long>(count);
                            ++cut.patterns[c];
                        }
                        if (opens) cut.back[c] = cut.entries[c];
                        ++cut.entries[c];
                        ++cut.bytes[c];
                    }
                });
            return cuts;
        };
        // Each channel's sequence ends in a goto byte; the replayer's table
        // is at most 256 bytes, a goto byte is 128 + the target's place in
        // it, and its pattern numbers leave bit 7 to gotos.
        auto fits = [](const Cut& zero, const Cut& one) {
            return zero.entries[0] + one.entries[1] + 2 <= kTrackerSequenceBytes &&
                   zero.entries[0] + 1 + one.back[1] <= kTrackerMaxGoto &&
                   zero.back[0] <= kTrackerMaxGoto &&
                   zero.patterns[0] + one.patterns[1] <= kTrackerMaxPatterns;
        };
        // The pattern lengths for a bar phase, and the bytes they store.
        auto lengthsFor = [&](int phase) {
            std::vector<Cut> apart(static_cast<std::size_t>(kTrackerMaxRows) + 1);
            std::array<int, 2> best{}, whole{};
            long bestBytes = 0, wholeBytes = 0;
            auto consider = [&](std::array<int, 2> lengths, long bytes) {
                if (lengths[0] % bar == 0 && lengths[1] % bar == 0 &&
                    (whole[0] == 0 || bytes < wholeBytes)) {
                    whole = lengths;
                    wholeBytes = bytes;
                }
                if (best[0] == 0 || bytes < bestBytes) {
                    best = lengths;
                    bestBytes = bytes;
                }
            };
            const int step = speed_.rowStep();
            for (int length = step; length <= kTrackerMaxRows; length += step) {
                const auto [same, own] = cutsOf(length, phase);
                if (fits(same, same)) consider({length, length}, same.bytes[0] + same.bytes[1]);
                apart[static_cast<std::size_t>(length)] = own;
            }
            // A length per channel, each channel's patterns its own.
            for (int l0 = step; l0 <= kTrackerMaxRows; l0 += step) {
                const Cut& zero = apart[static_cast<std::size_t>(l0)];
                for (int l1 = step; l1 <= kTrackerMaxRows; l1 += step) {
                    const Cut& one = apart[static_cast<std::size_t>(l1)];
                    if (l1 != l0 && fits(zero, one)) {
                        consider({l0, l1}, zero.bytes[0] + one.bytes[1]);
                    }
                }
            }
            // Whole bars, unless other lengths store the song in far fewer
            // bytes (a phrase that repeats at no bar's length).
            if (whole[0] > 0 && wholeBytes * 10 <= bestBytes * 11) {
                return std::pair{whole, wholeBytes};
            }
            return std::pair{best, bestBytes};
        };
        // Patterns from the first bar line, where that stores no more than
        // patterns from row 0.
        auto [bestLengths, bestBytes] = lengthsFor(0);
        int barPhase = 0;
        if (downbeat_ > 0) {
            const auto [lengths, bytes] = lengthsFor(downbeat_);
            if (lengths[0] > 0 && (bestLengths[0] == 0 || bytes <= bestBytes)) {
                bestLengths = lengths;
                barPhase = downbeat_;
            }
        }
        if (bestLengths[0] == 0) {
            return Error{"the module's " + groupedNumber(notes[0].size()) +
                             " rows per channel need more than the " +
                             std::to_string(kTrackerSequenceBytes) + " bytes of sequence and " +
                             std::to_string(kTrackerMaxPatterns) +
                             " patterns the tracker's replayer can index",
                         Remedy::FewerModuleRows};
        }
        std::unordered_map<std::string, int> pool;
        std::array<std::vector<int>, 2> segmentFirst;  // per channel, each stretch's first entry
        forEachCut(
            bestLengths, barPhase,
            [&](std::size_t c, bool opens, std::size_t first, std::size_t count, int speed) {
                const std::string key = patternKey(notes[c], first, count, speed);
                auto [it, added] =
                    pool.try_emplace(key, static_cast<int>(built_.module.patterns.size()));
                if (added) {
                    TrackerPattern pattern;
                    pattern.name = "Pattern " + std::to_string(built_.module.patterns.size() + 1);
                    pattern.evenSpeed = speed > 0 ? speed : speed_.even;
                    pattern.oddSpeed = speed > 0 ? speed : speed_.odd;
                    pattern.notes.assign(
                        notes[c].begin() + static_cast<std::ptrdiff_t>(first),
                        notes[c].begin() + static_cast<std::ptrdiff_t>(first + count));
                    built_.module.patterns.push_back(std::move(pattern));
                }
                if (opens) {
                    segmentFirst[c].push_back(static_cast<int>(built_.module.sequences[c].size()));
                }
                built_.module.sequences[c].push_back({it->second, -1});
            });
        for (std::size_t c = 0; c < 2; ++c) {
            // Back to the loop's first pattern, or to the start.
            const int back = segmentFirst[c].empty() ? 0 : segmentFirst[c].back();
            built_.module.sequences[c].back().gotoTarget = back;
        }
        return success();
    }

    // Visits (channel, whether it opens a stretch, first row, rows) for
    // each pattern of the cut, channel by channel, in sequence order: the
    // patterns begin at the bar phase's rows, the channel's length apart,
    // and where a stretch begins; the rows before the first bar line are a
    // pattern of their own.
    template <typename Visit>
    void forEachCut(std::array<int, 2> lengths, int barPhase, Visit visit) const {
        for (std::size_t c = 0; c < 2; ++c) {
            const auto each = static_cast<std::size_t>(lengths[c]);
            const auto phase = static_cast<std::size_t>(barPhase) % each;
            std::size_t first = 0;
            std::size_t musical = 0;  // rows but those a drifting tempo adds: the bars' grid
            for (const Segment& segment : segments_) {
                const auto rows = static_cast<std::size_t>(segment.rows);
                if (segment.hold) {
                    visit(c, segment.loops, first, rows, segment.speed);
                    first += rows;
                    continue;
                }
                // Shorter rows: a pattern of them spans the rows of the
                // module's speed it stands for, split where the replayer's
                // patterns are too short for that.
                const auto per = static_cast<std::size_t>(musicalShare(segment));
                const std::size_t most = static_cast<std::size_t>(kTrackerMaxRows) / per * per;
                for (std::size_t r = 0; r < rows;) {
                    const std::size_t g = musical + r / per;
                    std::size_t next = g + (phase + each - g % each) % each;
                    if (next == g) next += each;
                    const std::size_t count = std::min({(next - g) * per, rows - r, most});
                    visit(c, segment.loops && r == 0, first + r, count, segment.speed);
                    r += count;
                }
                first += rows;
                musical += rows / per;
            }
        }
    }

    // Polynomial hashes of each channel's rows from its first, so a stretch
    // of rows hashes in constant time.
    class RowHashes {
      public:
        explicit RowHashes(const std::array<std::vector<TrackerNote>, 2>& notes) {
            std::size_t longest = 0;
            for (std::size_t c = 0; c < 2; ++c) {
                prefix_[c].assign(notes[c].size() + 1, 0);
                for (std::size_t i = 0; i < notes[c].size(); ++i) {
                    const TrackerNote& n = notes[c][i];
                    const std::uint64_t row = mix(
                        (static_cast<std::uint64_t>(n.type) << 40) ^
                        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(n.number)) << 20) ^
                        static_cast<std::uint64_t>(static_cast<std::uint32_t>(n.value)));
                    prefix_[c][i + 1] = prefix_[c][i] * kBase + row;
                }
                longest = std::max(longest, notes[c].size());
            }
            power_.assign(longest + 1, 1);
            for (std::size_t i = 1; i < power_.size(); ++i) power_[i] = power_[i - 1] * kBase;
        }
        std::uint64_t of(std::size_t c, std::size_t first, std::size_t count, int speed) const {
            const std::uint64_t rows =
                prefix_[c][first + count] - prefix_[c][first] * power_[count];
            return mix(rows ^ (static_cast<std::uint64_t>(count) << 48) ^
                       static_cast<std::uint64_t>(speed));
        }

      private:
        static constexpr std::uint64_t kBase = 0x9E3779B97F4A7C15ull;
        static std::uint64_t mix(std::uint64_t x) {
            x ^= x >> 33;
            x *= 0xFF51AFD7ED558CCDull;
            x ^= x >> 33;
            x *= 0xC4CEB9FE1A85EC53ull;
            return x ^ (x >> 33);
        }
        std::array<std::vector<std::uint64_t>, 2> prefix_;
        std::vector<std::uint64_t> power_;
    };

    static std::string patternKey(const std::vector<TrackerNote>& notes, std::size_t first,
                                  std::size_t count, int speed) {
        std::string key(1, static_cast<char>(speed));
        key.reserve(count * 3 + 1);
        for (std::size_t i = first; i < first + count; ++i) {
            key += static_cast<char>(notes[i].type);
            key += static_cast<char>(notes[i].number);
            key += static_cast<char>(notes[i].value);
        }
        return key;
    }

    void writeMeta() {
        TrackerModule& m = built_.module;
        m.tvMode = score_.tvMode;
        // A drifting tempo's rows of a frame or two are patterns of their own
        // speed.
        m.globalSpeed = std::none_of(segments_.begin(), segments_.end(),
                                     [](const Segment& segment) { return segment.speed > 0; });
        m.oddSpeed = speed_.odd;
        m.evenSpeed = speed_.even;
        m.metaName = score_.title;
        m.metaAuthor = score_.author;
        m.metaComment = "Released: " + score_.released + ". Converted by Corvane";
        if (!score_.options.empty()) m.metaComment += " (" + score_.options + ")";
        m.metaComment += ".";
    }

    const TrackerScore& score_;
    std::optional<Speed> forcedSpeed_;
    std::vector<RowStretch> stretches_;  // where shorter rows are asked for, in order
    std::size_t span_ = 0;
    std::size_t end_ = 0;  // the frames the module plays from
    std::array<std::vector<bool>, 2> begins_;
    std::array<std::vector<bool>, 2> tail_;  // a tone that is part of the hit before it
    std::array<std::vector<std::size_t>, 2> strikes_;
    double loudest_ = 0.0;
    Speed speed_;
    std::vector<Segment> segments_;
    int downbeat_ = 0;  // the row where the hits and notes say the first bar begins
    std::array<std::vector<Row>, 2> rows_;
    std::vector<Note> notes_;
    std::vector<Shape> shapes_;     // the motions that recur, numbered from 1
    std::vector<int> slot_;         // per note, its instrument slot
    std::vector<int> keptAudc_;     // per note, the distortion its instrument plays on
    std::vector<bool> heldMotion_;  // per note, whether its instrument plays its motion
    TrackerBuild built_;
};

// Of the frames a loop is heard again, one in this many may differ.
constexpr std::size_t kFramesPerLoopMiss = 200;
// Differences this close together are one change.
constexpr std::size_t kMissGap = 8;

// The TIA's square waves, in one spelling: AUDC 5 is AUDC 4, and AUDC 12
// and 13 divide by 6 where AUDC 4 divides by 2, so 12/5 and 4/17 are one
// tone, whichever the arrangement chose on a pass.
std::pair<int, int> squareWaveAsAudc4(int audc, int audf) {
    if (audc == 5) return {4, audf};
    if (audc == 12 || audc == 13) {
        const int same = 3 * audf + 2;
        return same <= 31 ? std::pair{4, same} : std::pair{12, audf};
    }
    return {audc, audf};
}

// What the ear follows of a frame on both channels, as one number. The two
// channels are one sound on the console's speaker: the same two tones with
// the channels swapped (the arrangement handing a voice to the other channel
// on another pass) are the same frame.
std::uint64_t heardHash(const TrackerScore& score, std::size_t f) {
    std::array<std::uint64_t, 2> values{};
    for (std::size_t c = 0; c < 2; ++c) {
        const ScoreFrame& s = score.channels[c][f];
        const auto [audc, audf] = squareWaveAsAudc4(s.audc, s.audf);
        values[c] = s.silent() ? 0u
                               : (1u | static_cast<std::uint64_t>(audc) << 1 |
                                  static_cast<std::uint64_t>(audf) << 5 |
                                  static_cast<std::uint64_t>(s.drum) << 10 |
                                  static_cast<std::uint64_t>(s.struck) << 11);
    }
    if (values[0] > values[1]) std::swap(values[0], values[1]);
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const std::uint64_t value : values) {
        h ^= value;
        h *= 0x100000001b3ull;
    }
    return h;
}

// A tone of one frame inside a held note of the same voice, its tone the
// same before and after (a player's attack click, a pitch blip): a listener
// hears the note through it, not a note of its own. An arpeggio's tones do
// not come back to the one before.
bool clickAt(const Line& line, std::size_t f) {
    if (f == 0 || f + 1 >= line.size()) return false;
    const ScoreFrame& before = line[f - 1];
    const ScoreFrame& s = line[f];
    const ScoreFrame& after = line[f + 1];
    return !s.struck && !after.struck && before.voice == s.voice && after.voice == s.voice &&
           before.audc == after.audc && before.audf == after.audf &&
           (s.audc != before.audc || s.audf != before.audf);
}

// Another voice heard for a frame or two in the gap between two notes of one
// voice (the arrangement lets a held background voice through while the
// note before rings out): a glimpse, not a note of its own.
bool glimpseAt(const Line& line, std::size_t f) {
    const int voice = line[f].voice;
    // (A look of a few frames either way: longer runs are notes.)
    std::size_t from = f, to = f + 1;
    while (from > 0 && line[from - 1].voice == voice && to - from <= kGlimpseFrames) --from;
    while (to < line.size() && line[to].voice == voice && to - from <= kGlimpseFrames) ++to;
    if (from == 0 || to >= line.size() || to - from > kGlimpseFrames) return false;
    const ScoreFrame& before = line[from - 1];
    const ScoreFrame& after = line[to];
    return !before.silent() && before.voice == after.voice && after.struck && !line[from].struck;
}

// Per frame of the song, on how many channels it sounds a note (a pitch:
// drums aside) and on how many of those the module plays it, and not
// silently, on that frame or one beside it, on either channel: at the
// note's distortion and frequency, or on another distortion within a
// quarter tone of it (an arpeggio played on one). The same again weighted
// by how loud the song plays each note.
struct Heard {
    std::vector<float> sounding, agreeing;
    std::vector<float> loud, loudAgreeing;
    // The notes sounding in [from, to), and those the module plays, by count
    // or by loudness.
    std::pair<double, double> sums(std::size_t from, std::size_t to, bool byLoudness) const {
        const std::vector<float>& all = byLoudness ? loud : sounding;
        const std::vector<float>& kept = byLoudness ? loudAgreeing : agreeing;
        double a = 0.0, k = 0.0;
        for (std::size_t f = from; f < to && f < all.size(); ++f) {
            a += all[f];
            k += kept[f];
        }
        return {a, k};
    }
    static double ratio(const std::pair<double, double>& sums) {
        return sums.first <= 0.0 ? 1.0 : sums.second / sums.first;
    }
    double share(std::size_t from = 0, std::size_t to = SIZE_MAX) const {
        return ratio(sums(from, to, false));
    }
    double loudShare() const { return ratio(sums(0, SIZE_MAX, true)); }
};

Heard heardFrames(const TrackerScore& score, const TrackerBuild& built) {
    const std::size_t span = std::min(score.channels[0].size(), score.channels[1].size());
    Heard heard;
    for (auto* counts : {&heard.sounding, &heard.agreeing, &heard.loud, &heard.loudAgreeing}) {
        counts->assign(span, 0.0f);
    }
    Result<TrackerPlayback> played = playTrackerModule(built.module, built.frames);
    if (!played) {
        // Nothing played: every note the song sounds is lost.
        heard.sounding.assign(span, 1.0f);
        heard.loud.assign(span, 1.0f);
        return heard;
    }
    auto sameNote = [&](const TrackerVoice& out, const ScoreFrame& s) {
        if (out.audc == s.audc) return out.audf == s.audf;
        if (out.audc == 8) return false;
        const std::optional<double> cents =
            centsApart(score.divider, out.audc, out.audf, s.audc, s.audf);
        return cents && *cents <= kArpeggioCents;
    };
    const auto& frames = played.value().frames;
    for (std::size_t p = 0; p < frames.size() && built.offset + p < span; ++p) {
        const std::size_t f = built.offset + p;
        for (std::size_t c = 0; c < 2; ++c) {
            const ScoreFrame& s = score.channels[c][f];
            if (s.silent() || s.drum || clickAt(score.channels[c], f) ||
                glimpseAt(score.channels[c], f)) {
                continue;
            }
            // On either channel: the console's one speaker sums them, so two
            // voices the arrangement swapped for a moment sound the same.
            bool kept = false;
            for (std::size_t q = p > 0 ? p - 1 : 0; !kept && q <= p + 1 && q < frames.size(); ++q) {
                for (const TrackerVoice& out : frames[q])
                    kept = kept || (out.audv > 0 && sameNote(out, s));
            }
            const auto loudness = static_cast<float>(s.loudness);
            heard.sounding[f] += 1.0f;
            heard.loud[f] += loudness;
            if (kept) {
                heard.agreeing[f] += 1.0f;
                heard.loudAgreeing[f] += loudness;
            }
        }
    }
    return heard;
}

// A module tried, and what it keeps of the song.
struct Tried {
    int rowFrames = 0;
    Result<TrackerBuild> build;
    Heard heard;
};

Tried judged(const TrackerScore& score, int rowFrames, Result<TrackerBuild> build) {
    Tried tried{rowFrames, std::move(build), {}};
    if (tried.build) tried.heard = heardFrames(score, tried.build.value());
    return tried;
}

Tried tryRows(const TrackerScore& score, const std::optional<SongLoop>& loop, const Speed& speed,
              std::vector<RowStretch> stretches = {}) {
    return judged(score, speed.odd, Builder(score, loop, speed, std::move(stretches)).build());
}

// Its bytes in ROM with the replayer; none built takes the most.
int romBytes(const Tried& tried) {
    return tried.build ? trackerRomBytes(tried.build.value().module).total() : INT_MAX;
}

// Rows of the tune's beat, and in some of its beats (a run of fast notes, a
// fill) shorter rows: the module keeps the beat's rows, and their bytes, for
// most of the song. `levels` are the rows tried, the beat's first and one
// step's last. Of the mixes tried, the one of the fewest bytes that keeps
// enough and, by how loud the song plays its notes, at least what `rival`
// keeps; nothing where none does.
std::optional<Tried> mixedRows(const TrackerScore& score, const std::optional<SongLoop>& loop,
                               const Speed& beat, const std::vector<const Tried*>& levels,
                               double enough, const Tried& rival) {
    if (beat.odd != beat.even || beat.drifts || levels.size() < 2 ||
        levels.front()->rowFrames != beat.odd || !levels.front()->build) {
        return std::nullopt;
    }
    const std::size_t span = levels.back()->heard.sounding.size();
    const auto window =
        static_cast<std::size_t>(beat.odd * levels.front()->build.value().module.rowsPerBeat);
    // Per beat of the song, what each of the rows tried keeps there, by
    // count and by loudness, and the rows it takes.
    struct Option {
        int speed = 0;
        double kept = 0.0, loud = 0.0, rows = 0.0;
    };
    struct Beat {
        std::size_t from = 0;
        double sounding = 0.0;
        std::vector<Option> options;  // the beat's rows first
        std::size_t chosen = 0;
    };
    std::vector<Beat> beats;
    double all = 0.0, allLoud = 0.0;
    for (std::size_t from = beat.offset; from < span; from += window) {
        Beat b{from, 0.0, {}, 0};
        for (const Tried* level : levels) {
            if (beat.odd % level->rowFrames != 0) continue;
            const auto [sounding, kept] = level->heard.sums(from, from + window, false);
            const auto [loud, loudKept] = level->heard.sums(from, from + window, true);
            if (b.options.empty()) {
                b.sounding = sounding;
                all += sounding;
                allLoud += loud;
            }
            b.options.push_back(
                {level->rowFrames, kept, loudKept, static_cast<double>(window) / level->rowFrames});
        }
        beats.push_back(std::move(b));
    }
    if (all <= 0.0 || allLoud <= 0.0) return std::nullopt;
    const double rivalLoud = rival.heard.loudShare();
    std::optional<Tried> fewest;
    auto tryMix = [&] {
        std::vector<RowStretch> stretches;
        int current = 0;
        for (const Beat& b : beats) {
            const int rows = b.chosen == 0 ? 0 : b.options[b.chosen].speed;
            if (rows != current) stretches.push_back({b.from, rows});
            current = rows;
        }
        if (stretches.empty()) return;
        Tried mixed = tryRows(score, loop, beat, std::move(stretches));
        if (!mixed.build || mixed.heard.share() < enough || mixed.heard.loudShare() < rivalLoud) {
            return;
        }
        if (!fewest || romBytes(mixed) < romBytes(*fewest)) fewest = std::move(mixed);
    };
    // Every beat at the longest rows that play nearly what rows of one step
    // play there.
    for (Beat& b : beats) {
        auto share = [&](const Option& o) { return b.sounding <= 0.0 ? 1.0 : o.kept / b.sounding; };
        b.chosen = 0;
        while (share(b.options[b.chosen]) < share(b.options.back()) - kAgreementSlack) ++b.chosen;
    }
    tryMix();
    // Or shorter rows a beat at a time, where they win the most notes for
    // the rows they add, until the module is reckoned to keep enough (with
    // a margin: the instruments fit the mixed rows anew).
    for (const double margin : kMixedMargins) {
        double kept = 0.0, loud = 0.0;
        for (Beat& b : beats) {
            b.chosen = 0;
            kept += b.options[0].kept;
            loud += b.options[0].loud;
        }
        while (kept < (enough + margin) * all || loud < (rivalLoud + margin) * allLoud) {
            Beat* best = nullptr;
            std::size_t bestOption = 0;
            double bestGain = 0.0;
            for (Beat& b : beats) {
                const Option& now = b.options[b.chosen];
                for (std::size_t o = b.chosen + 1; o < b.options.size(); ++o) {
                    const Option& next = b.options[o];
                    const double won =
                        (next.kept - now.kept) / all + (next.loud - now.loud) / allLoud;
                    const double gain = won / (next.rows - now.rows);
                    if (won > 0.0 && gain > bestGain) {
                        best = &b;
                        bestOption = o;
                        bestGain = gain;
                    }
                }
            }
            if (!best) break;
            kept += best->options[bestOption].kept - best->options[best->chosen].kept;
            loud += best->options[bestOption].loud - best->options[best->chosen].loud;
            best->chosen = bestOption;
        }
        tryMix();
    }
    return fewest;
}

}  // namespace

Result<TrackerBuild> buildTrackerModule(const TrackerScore& score) {
    const std::optional<SongLoop> loop =
        score.untilLoop ? findSongLoop(score) : std::optional<SongLoop>();
    Builder chosen(score, loop, std::nullopt);
    Result<TrackerBuild> built = chosen.build();
    const Speed asked = chosen.speed();
    // (A step of 16 frames is two rows of 8: a row is at most 15.)
    int step = std::max(1, score.framesPerStep);
    while (step > kTrackerMaxSpeed) step /= 2;
    if (asked.odd == step && asked.even == step) return built;
    // Rows as long as the strikes allow may still miss what moves between
    // them (a legato line, a motion no instrument holds): the module keeps
    // what rows of one step keep, or takes shorter rows that divide these.
    Tried beat = judged(score, asked.odd, std::move(built));
    Tried fine = tryRows(score, loop, Speed{step, step, asked.offset});
    const double fineShare = fine.build ? fine.heard.share() : 1.0;
    if (beat.build && beat.heard.share() >= fineShare - kAgreementSlack) {
        return std::move(beat.build);
    }
    const int common = asked.odd == asked.even ? asked.odd : std::gcd(asked.odd, asked.even);
    std::vector<Tried> shorter;
    for (int row = asked.odd == asked.even ? common - 1 : common; row > step; --row) {
        if (common % row == 0 && row % step == 0) {
            shorter.push_back(tryRows(score, loop, {row, row, asked.offset}));
        }
    }
    std::vector<const Tried*> levels{&beat};
    for (const Tried& tried : shorter) {
        if (tried.build) levels.push_back(&tried);
    }
    if (fine.build) levels.push_back(&fine);
    // The module of the fewest bytes that keeps `enough`: rows tried, or a
    // mix of them on rows that take at most `within` alone.
    struct Choice {
        Tried* rows = nullptr;
        std::optional<Tried> mixed;
        int bytes() const { return mixed ? romBytes(*mixed) : romBytes(*rows); }
    };
    auto choose = [&](double enough, int within) {
        Choice choice;
        if (beat.build && beat.heard.share() >= enough) {
            choice.rows = &beat;
            return choice;
        }
        // The longest shorter rows that keep enough; where none do and rows
        // of one step do not fit the replayer's tables, the rows that play
        // the most of the song.
        Tried*& rival = choice.rows;
        for (Tried& tried : shorter) {
            if (tried.build && tried.heard.share() >= enough) {
                rival = &tried;
                break;
            }
        }
        if (!rival && fine.build) rival = &fine;
        if (!rival) {
            rival = &beat;
            for (Tried& tried : shorter) {
                if (tried.build && (!rival->build || tried.heard.share() > rival->heard.share())) {
                    rival = &tried;
                }
            }
        }
        // Or rows of the beat, or of rows that divide it, with shorter ones
        // where the notes move faster, if that takes fewer bytes.
        for (std::size_t base = 0; base + 1 < levels.size(); ++base) {
            // Shorter rows mixed in add rows: a mix takes no fewer bytes
            // than its base's rows alone.
            const int alone = romBytes(*levels[base]);
            if (alone >= choice.bytes() || alone > within) continue;
            std::vector<const Tried*> under;
            for (std::size_t l = base; l < levels.size(); ++l) {
                if (levels[base]->rowFrames % levels[l]->rowFrames == 0) under.push_back(levels[l]);
            }
            const Speed speed =
                base == 0 ? asked
                          : Speed{levels[base]->rowFrames, levels[base]->rowFrames, asked.offset};
            std::optional<Tried> mixed = mixedRows(score, loop, speed, under, enough, *rival);
            if (mixed && romBytes(*mixed) < choice.bytes()) choice.mixed = std::move(mixed);
        }
        return choice;
    };
    Choice choice = choose(fineShare - kAgreementSlack, INT_MAX);
    int closerBytes = 0;
    const int budget = score.budget;
    if (budget > 0 && choice.bytes() > budget) {
        // Over the budget: the least loss that brings it within, where the
        // most it may lose does.
        Choice most = choose(fineShare - kBudgetSlacks.back(), budget);
        if (most.bytes() <= budget) {
            closerBytes = choice.bytes();
            choice = std::move(most);
            for (std::size_t s = 0; s + 1 < kBudgetSlacks.size(); ++s) {
                Choice less = choose(fineShare - kBudgetSlacks[s], budget);
                if (less.bytes() <= budget) {
                    choice = std::move(less);
                    break;
                }
            }
        }
    }
    Result<TrackerBuild>& taken = choice.mixed ? choice.mixed->build : choice.rows->build;
    if (taken && closerBytes > 0) {
        taken.value().budget = budget;
        taken.value().closerBytes = closerBytes;
    }
    return std::move(taken);
}

std::optional<SongLoop> findSongLoop(const TrackerScore& score) {
    const std::size_t n = std::min(score.channels[0].size(), score.channels[1].size());
    std::vector<std::uint64_t> hash(n);
    // Where notes begin: struck, and on a line played legato (a gate that
    // stays on), the new notes it holds.
    std::array<std::vector<std::size_t>, 2> beginsBefore{std::vector<std::size_t>(n + 1, 0),
                                                         std::vector<std::size_t>(n + 1, 0)};
    auto begins = [&](int kind, const Line& line, std::size_t f) {
        return !line[f].silent() && (kind == 0 ? line[f].struck : newNoteAt(line, f));
    };
    for (std::size_t f = 0; f < n; ++f) {
        hash[f] = heardHash(score, f);
        for (int kind = 0; kind < 2; ++kind) {
            const bool begun =
                begins(kind, score.channels[0], f) || begins(kind, score.channels[1], f);
            auto& before = beginsBefore[static_cast<std::size_t>(kind)];
            before[f + 1] = before[f] + (begun ? 1 : 0);
        }
    }
    // One sound begun over and over is a held riff (or a tune run up
    // against the TIA's range), not a song.
    auto oneSound = [&](int kind, std::size_t from, std::size_t to) {
        int first = -1;
        for (std::size_t f = from; f < to; ++f) {
            for (const Line& line : score.channels) {
                const ScoreFrame& s = line[f];
                if (!begins(kind, line, f)) continue;
                const int sound = s.audc * 32 + s.audf + (s.drum ? 1024 : 0);
                if (first >= 0 && sound != first) return false;
                first = sound;
            }
        }
        return true;
    };
    // A section that holds notes of more than one sound: struck ones, or
    // where none is struck, a legato line's.
    auto holdsASong = [&](std::size_t from, std::size_t to) {
        for (int kind = 0; kind < 2; ++kind) {
            const auto& before = beginsBefore[static_cast<std::size_t>(kind)];
            if (before[to] > before[from]) return !oneSound(kind, from, to);
        }
        return false;
    };
    // Frame a matches frame b, or one of b's neighbours.
    auto same = [&](std::size_t a, std::size_t b) {
        return hash[a] == hash[b] || (b > 0 && hash[a] == hash[b - 1]) ||
               (b + 1 < n && hash[a] == hash[b + 1]);
    };
    // Walks back from the end while each frame repeats the one a section
    // before it. A frame now and then may differ (an envelope that starts
    // the first pass in another state, a voice the arrangement chose
    // otherwise for a note): one in kFramesPerLoopMiss of the frames walked.
    // Where the walk stops, the differences that follow it closely (a tone
    // that changed for good) are no part of the loop either: the section
    // starts after them, at a frame that repeats.
    std::vector<std::size_t> misses;
    auto repeatsFrom = [&](std::size_t length) {
        std::size_t start = n - length;
        misses.clear();
        while (start > 0) {
            const std::size_t f = start - 1;
            if (!same(f, f + length)) {
                misses.push_back(f);
                if (misses.size() * kFramesPerLoopMiss > n - length - f) {
                    // (misses holds them latest first.)
                    for (auto m = misses.rbegin(); m != misses.rend() && *m < start + kMissGap;
                         ++m) {
                        start = *m + 1;
                    }
                    break;
                }
            }
            start = f;
        }
        while (start < n - length && !same(start, start + length)) ++start;
        return start;
    };
    std::optional<SongLoop> best;
    // A section shorter than a second is a held sound or a riff, not a song.
    const auto shortest = static_cast<std::size_t>(std::max(1.0, score.tuneFrameHz));
    for (std::size_t length = shortest; 2 * length <= n; ++length) {
        // Walk back from the end while each frame repeats the one a section
        // before it.
        std::size_t start = repeatsFrom(length);
        if (n - start < 2 * length) continue;
        if (best && start >= best->start) continue;
        if (!holdsASong(start, start + length)) continue;
        if (!best || start < best->start) best = SongLoop{start, length};
        if (start == 0) break;
    }
    return best;
}

CartridgeVerdict cartridgeVerdict(const TrackerModule& module) {
    CartridgeVerdict verdict;
    verdict.bytes = trackerRomBytes(module).total() + kTrackerFrameworkBytes;
    verdict.left = kCartridgeRoomBytes - verdict.bytes;
    return verdict;
}

std::string cartridgeText(const TrackerBuild& built) {
    const CartridgeVerdict verdict = cartridgeVerdict(built.module);
    if (verdict.fits()) {
        std::string text = "fits a 4 KiB cartridge with TIATracker's player and framework, " +
                           groupedNumber(static_cast<std::size_t>(verdict.left)) +
                           " bytes left for the game";
        if (built.closerBytes > 0) {
            text += " (its rows are long enough to keep the song within " +
                    groupedNumber(static_cast<std::size_t>(built.budget)) +
                    " bytes with its player; shorter ones keep more of it in " +
                    groupedNumber(static_cast<std::size_t>(built.closerBytes)) + ")";
        }
        return text;
    }
    return "does not fit a 4 KiB cartridge with TIATracker's player and framework (" +
           groupedNumber(static_cast<std::size_t>(-verdict.left)) + " bytes too many)";
}

std::string trackerSummary(const TrackerBuild& built) {
    const TrackerModule& m = built.module;
    const double frameHz = trackerFrameRateHz(m);
    const TrackerRomSize rom = trackerRomBytes(m);
    std::string text = "module: " + std::to_string(m.patterns.size()) + " patterns at speed " +
                       std::to_string(m.oddSpeed);
    if (m.evenSpeed != m.oddSpeed) text += "/" + std::to_string(m.evenSpeed);
    if (built.tempoRows > 0) {
        text += " (and " + groupedNumber(static_cast<std::size_t>(built.tempoRows)) +
                (built.tempoRows == 1 ? " short row" : " short rows") +
                " where the tune's tempo takes a frame more)";
    }
    if (built.fastRows > 0) {
        // Longest first: "rows of 4, 2 or 1 frames".
        std::vector<std::string> speeds;
        for (auto it = built.fastSpeeds.rbegin(); it != built.fastSpeeds.rend(); ++it) {
            speeds.push_back(std::to_string(*it));
        }
        const std::vector<std::string_view> names(speeds.begin(), speeds.end());
        const bool one = built.fastSpeeds == std::set<int>{1};
        text += " (and " + groupedNumber(static_cast<std::size_t>(built.fastRows)) + " rows of " +
                alternatives(names) + (one ? " frame" : " frames") +
                " where the notes move faster than that)";
    }
    text += ", " + groupedNumber(static_cast<std::size_t>(rom.total())) +
            " bytes in ROM with its player (the include takes " +
            groupedNumber(static_cast<std::size_t>(kIncludeRomBytes)) + "), " +
            cartridgeText(built);
    text += "; a pass of " + secondsText(static_cast<double>(built.frames) / frameHz) + " on " +
            (m.tvMode == TrackerTvMode::Pal ? "a PAL" : "an NTSC") + " console plays " +
            secondsText(static_cast<double>(built.frames) / built.tuneFrameHz) + " of the tune";
    // The first row waits for the first strike's beat.
    if (built.offset > 0) text += " from its frame " + std::to_string(built.offset);
    if (built.loop) {
        text += ", looping back to " +
                secondsText(static_cast<double>(built.loop->start) / built.tuneFrameHz) +
                " of the tune";
    } else if (built.loopSearched) {
        // A module without a note is a silent tune, not one that never repeats.
        bool sounds = false;
        for (const TrackerPattern& pattern : m.patterns) {
            for (const TrackerNote& note : pattern.notes) {
                sounds |= note.type == TrackerNoteType::Instrument ||
                          note.type == TrackerNoteType::Percussion;
            }
        }
        text += sounds
                    ? ", no loop found (what the two channels play never repeats a whole section)"
                    : ", no loop found: no voice is heard, so there is no section to repeat";
    }
    auto merged = [&](int count, const char* one, const char* many, const std::string& slots) {
        if (count == 0) return;
        text += ", " + std::to_string(count) + " " + (count == 1 ? one : many) +
                " merged into others to fit " + slots;
    };
    merged(built.instrumentsMerged, "melodic sound", "melodic sounds",
           std::to_string(kTrackerInstruments) + " instruments");
    merged(built.percussionMerged, "drum hit", "drum hits",
           std::to_string(kTrackerPercussion) + " percussion sounds");
    return text;
}

}  // namespace corvane
