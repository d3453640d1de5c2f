/*
 * Turns a converted song into a module for a TIA tracker: what two channels play frame by frame
 * becomes rows, and the rows become instruments, drum hits, slides and shared patterns. readFrames
 * lays out the frames, chooseSpeed picks the row grid, and Builder does the rest in a fixed order,
 * with each step filling members that later ones read. Rows first point at pending notes or drum
 * groups by index; writeNotes translates them once the groups have their slots. trackerSummary
 * then describes the finished build in words.
 */
#include "output/tracker_build.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>

#include "common/text.h"
#include "conversion/heard_voices.h"
#include "conversion/tia_sound_table.h"
#include "output/tia_voice.h"
#include "output/tracker_player.h"

namespace corvane {
namespace {

// ---- Frames ---------------------------------------------------------------

// What one channel of the song plays at one frame.
struct FrameNote {
    // A frame sounds when both tone and voice are non-zero; silent() tests the two together.
    int tone = 0;   // 0: silent
    int voice = 0;  // 1-3
    bool drum = false;
    bool start = false;    // a note or hit begins here on the channel
    bool strike = false;   // its SID voice's gate was switched on here
    bool release = false;  // the note playing is let go here
    float loudness = 0.0f;
    bool silent() const { return tone == 0 || voice == 0; }
};

using Timeline = std::vector<FrameNote>;

// Spreads each step over mask + 1 frames and marks where notes begin and are let go. With a mask
// of 1, frame 5 belongs to step 5 / 2 = 2. Frames past the last step stay silent.
std::array<Timeline, 2> readFrames(const LongerSong& source, const HeardTrace& heard,
                                   std::size_t frames) {
    const std::size_t framesPerStep = static_cast<std::size_t>(source.song.mask) + 1;
    std::array<Timeline, 2> timelines;
    for (std::size_t c = 0; c < 2; ++c) {
        const auto& steps = source.song.channels[c];
        Timeline& line = timelines[c];
        line.resize(frames);
        // Last frame's gate of each SID voice, followed for all three while the channel plays just
        // one, so that a voice taken over later is compared with its real previous state.
        std::array<bool, kSidVoices> gate{};
        // Silent to begin with, so the first frame that sounds counts as a start.
        FrameNote before;
        for (std::size_t f = 0; f < frames; ++f) {
            const std::size_t s = f / framesPerStep;
            FrameNote& now = line[f];
            if (s < steps.size()) {
                now.tone = steps[s].toneIndex;
                now.voice = steps[s].voice;
            }
            bool gateOff = false, struck = false;
            if (f < source.trace.frames.size()) {
                const SidRegisters chip = chipRegisters(source.trace, source.trace.frames[f]);
                for (std::size_t v = 0; v < kSidVoices; ++v) {
                    const bool on = (chip.voices[v].control & kControlGate) != 0;
                    // A gate going from on to off matters only for the voice this channel plays
                    // now.
                    if (now.voice == static_cast<int>(v) + 1) gateOff = gate[v] && !on;
                    gate[v] = on;
                }
            }
            // Silent frames are ruled out first because their voice may be 0, which would make the
            // index voice - 1 wrap around.
            if (!now.silent() && f < heard.frames.size()) {
                const HeardVoice& h = heard.frames[f][static_cast<std::size_t>(now.voice - 1)];
                now.drum = h.noise;
                now.loudness = h.loudness;
                struck = h.noteStart;
            }
            now.strike = struck;
            if (!now.silent()) {
                // A start needs no strike: sound after silence, another voice, a change between
                // drum and tone, or another distortion is enough. A change of AUDF alone is no
                // start; readRows makes it a slide or a new note.
                now.start = before.silent() || before.voice != now.voice ||
                            before.drum != now.drum || struck ||
                            tiaVoice(before.tone).audc != tiaVoice(now.tone).audc;
                // The frame that starts a note is not also its release, or the new note would be
                // let go at once.
                now.release = !now.start && gateOff;
            } else {
                // Falling silent lets the last note go even if no gate was seen to close.
                now.release = !before.silent();
            }
            before = now;
        }
    }
    return timelines;
}

// ---- Speed and rows -------------------------------------------------------

struct Speed {
    int odd = 1;  // a pattern's first, third... row
    int even = 1;
    // Rows alternate between the two lengths. With odd = 3 and even = 2, row 5 begins at frame 2 *
    // 5 + 3 = 13.
    int rowStart(int row) const { return (row / 2) * (odd + even) + (row % 2) * odd; }
};

// Of the note starts, this share must fall on rows.
constexpr double kOnRowShare = 0.95;

// Tries each pair of row lengths up to kTrackerMaxSpeed and keeps the longest whose grid, counted
// from frame 0, still catches enough of the note starts.
Speed chooseSpeed(const std::array<Timeline, 2>& timelines, std::size_t frames) {
    // A note that comes back when a drum it gave way to ends needs no row of
    // its own: the drum's overlay hands over to it.
    std::vector<int> starts;
    for (const Timeline& line : timelines) {
        for (std::size_t f = 0; f < frames; ++f) {
            const bool afterDrum = f > 0 && line[f - 1].drum && !line[f - 1].silent();
            if (line[f].start && !(afterDrum && !line[f].strike && !line[f].drum)) {
                starts.push_back(static_cast<int>(f));
            }
        }
    }
    // The fallback: with one frame a row, every start is on a row, which is why the score to beat
    // begins at 1.0.
    Speed best;
    double bestScore = 1.0;
    // Without starts there is nothing to miss, and the share below would divide by zero.
    if (starts.empty()) return {kTrackerMaxSpeed, kTrackerMaxSpeed};
    for (int odd = 1; odd <= kTrackerMaxSpeed; ++odd) {
        for (int even = 1; even <= kTrackerMaxSpeed; ++even) {
            const int pair = odd + even;
            int on = 0;
            for (const int f : starts) {
                // In each pair, rows begin at 0 and at odd. For lengths 3 and 2, frames 0, 3, 5
                // and 8 are on the grid and frame 4 is not.
                if (f % pair == 0 || f % pair == odd) ++on;
            }
            const double score = static_cast<double>(on) / static_cast<double>(starts.size());
            if (score < kOnRowShare) continue;
            // Longer rows first, then more starts on rows, then a straight beat.
            const int bestPair = best.odd + best.even;
            const bool better =
                pair > bestPair ||
                (pair == bestPair && (score > bestScore || (score == bestScore && odd == even)));
            if (better) {
                best = {odd, even};
                bestScore = score;
            }
        }
    }
    return best;
}

// The rows of one stretch of the song: their first frames, in tune frames.
struct Segment {
    // For a loop's own stretch this is the exact loop point, even where the rounded rows of the
    // intro end a little before or after it.
    std::size_t begin = 0;
    int rows = 0;
};

// What a row asks of its channel.
enum class RowKind { Hold, Note, Drum, Pause, Slide };

// One row of one channel: readRows fills it in, the fit steps work on it, and writeNotes
// translates it into a TrackerNote.
struct Row {
    RowKind kind = RowKind::Hold;
    std::size_t frame = 0;  // where the note or hit it starts is read
    int value = 0;          // a slide's step, a note's AUDF
    // For a note, an index into pendingNotes_. For a drum, the group at first, and the percussion
    // slot once fitPercussion is done.
    int sound = -1;         // the instrument or percussion group
    bool resumed = false;   // a note that comes back without a strike (after a drum)
};

// ---- Instruments and percussion ------------------------------------------

struct MelodicKey {
    int audc;
    std::uint8_t attackDecay, sustainRelease;
    // Orders keys by distortion and then by the envelope bytes, as std::map needs.
    auto operator<=>(const MelodicKey&) const = default;
};

// One melodic note as two half-open ranges: held from start up to released, then dying away from
// released up to end.
struct Occurrence {
    std::size_t channel;
    std::size_t start;
    std::size_t released;  // frame of the release, or `end` when none
    std::size_t end;       // the next start on the channel
    int voice;
};

// Notes that share a distortion and SID envelope, and so one instrument. A target of -1 means the
// group is still live; otherwise it is the index of the group that took it over.
struct MelodicGroup {
    MelodicKey key;
    std::vector<Occurrence> notes;
    int target = -1;  // merged into this group
};

using DrumFrames = std::vector<std::array<int, 3>>;  // AUDC, AUDF, AUDV

// Hits with the same frames and the same overlay flag. uses counts the rows that play the group,
// including those of groups merged into it.
struct DrumGroup {
    DrumFrames frames;
    bool overlay = false;  // a note comes back right after it
    int uses = 0;
    int target = -1;
};

// Frames kept of an envelope's attack and decay, and of its release, so that
// seven fit the replayer's 256-byte envelope table.
constexpr int kMaxDrumFrames = 15;
// A hit that hands over to a note and one that does not sound this far apart.
constexpr int kOverlayApart = 100;
// Shared out evenly among the instruments by the budget in fitInstruments.
constexpr int kEnvelopeTable = 256;

// Scales a loudness to the TIA's 0-15 against the loudest frame of the tune: 0.3 where the loudest
// is 0.8 gives 5.6, so 6. A tune with no sound gives 0 instead of dividing by zero.
int toVolume(double loudness, double loudest) {
    if (loudest <= 0.0) return 0;
    return std::clamp(static_cast<int>(std::lround(15.0 * loudness / loudest)), 0, 15);
}

// Volumes of one instrument, 0-15: the attack is played once, the sustain is a single held level,
// and the release ends in 0.
struct Envelope {
    std::vector<int> attack;  // frames before the sustain
    int sustain = 0;
    std::vector<int> release;
};

// The loudness heard on a group's notes, frame by frame from their starts
// while held and from their releases after.
Envelope fitEnvelope(const std::vector<Occurrence>& notes, const HeardTrace& heard, double loudest,
                     int budget) {
    // Sums and counts are kept per frame since the start or since the release, so that notes of
    // different lengths can be averaged.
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
    auto loudnessAt = [&](const Occurrence& o, std::size_t f) {
        // Frames past the trace count as silence instead of being left out, so they lower the
        // average.
        if (f >= heard.frames.size()) return 0.0;
        return static_cast<double>(heard.frames[f][static_cast<std::size_t>(o.voice - 1)].loudness);
    };
    const auto longest = static_cast<std::size_t>(kTrackerMaxEnvelope);
    for (const Occurrence& o : notes) {
        // Only the first kTrackerMaxEnvelope frames are read, since a longer envelope could not be
        // kept anyway.
        for (std::size_t f = o.start; f < o.released && f - o.start < longest; ++f) {
            add(heldSum, heldCount, f - o.start, loudnessAt(o, f));
        }
        // A note without a release has released equal to end and adds nothing to the release
        // average.
        if (o.released < o.end) {
            for (std::size_t f = o.released; f < o.end && f - o.released < longest; ++f) {
                add(releaseSum, releaseCount, f - o.released, loudnessAt(o, f));
            }
        }
    }
    // A frame counts where at least half the notes are still there, so one
    // long note does not make the envelope of many short ones.
    const int quorum = std::max<int>(1, static_cast<int>(notes.size()) / 2);
    Envelope envelope;
    std::vector<int> held;
    // Counts only fall as t grows, so the loop ends at the first frame below the quorum. Notes
    // held for 4, 4, 4 and 20 frames give a quorum of 2 and so 4 frames of envelope.
    for (std::size_t t = 0; t < heldSum.size() && heldCount[t] >= quorum; ++t) {
        held.push_back(toVolume(heldSum[t] / heldCount[t], loudest));
    }
    // The sustain is read from the last element, so the list must not be empty.
    if (held.empty()) held.push_back(0);
    // The sustain is where the held level stops changing.
    std::size_t settle = held.size() - 1;
    while (settle > 0 && held[settle - 1] == held.back()) --settle;
    // Held levels 15, 12, 9, 9, 9 settle at index 2: the attack is 15, 12 and the sustain 9.
    envelope.sustain = held.back();
    envelope.attack.assign(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(settle));
    // Half of the notes that have a release, not half of all notes: releaseCount[0] counts each of
    // them once.
    const int released = releaseCount.empty() ? 0 : std::max(1, releaseCount[0] / 2);
    for (std::size_t t = 0; t < releaseSum.size() && releaseCount[t] >= released; ++t) {
        envelope.release.push_back(toVolume(releaseSum[t] / releaseCount[t], loudest));
    }
    while (!envelope.release.empty() && envelope.release.back() == 0) envelope.release.pop_back();
    // After its release the note is silent.
    envelope.release.push_back(0);

    // The release gets a third of the budget at most. With a budget of 34 that is 11 frames.
    const int releaseRoom = std::max(1, budget / 3);
    if (static_cast<int>(envelope.release.size()) > releaseRoom) {
        // One frame less than the room is kept, so that the closing 0 still fits and a shortened
        // release also ends in silence.
        envelope.release.resize(static_cast<std::size_t>(releaseRoom - 1));
        envelope.release.push_back(0);
    }
    // What is left after the sustain's one frame and the release: 34 - 1 - 11 = 22 when the
    // release fills its room. A longer attack is cut there and steps straight to the sustain.
    const int attackRoom = budget - 1 - static_cast<int>(envelope.release.size());
    if (static_cast<int>(envelope.attack.size()) > attackRoom) {
        envelope.attack.resize(static_cast<std::size_t>(std::max(0, attackRoom)));
    }
    return envelope;
}

// How far apart two envelopes sound: their volumes frame by frame, each
// sustain held as long as the other's attack.
int envelopeDistance(const Envelope& a, const Envelope& b) {
    // An attack of 15, 12 with sustain 9 against no attack and sustain 10 gives 5 + 2 + 1 = 8 for
    // the held part. The extra frame in held is what compares the two sustains.
    int distance = 0;
    const std::size_t held = std::max(a.attack.size(), b.attack.size()) + 1;
    for (std::size_t t = 0; t < held; ++t) {
        const int x = t < a.attack.size() ? a.attack[t] : a.sustain;
        const int y = t < b.attack.size() ? b.attack[t] : b.sustain;
        distance += std::abs(x - y);
    }
    // A release that has ended counts as volume 0, so a longer tail adds its own volumes to the
    // distance.
    const std::size_t released = std::max(a.release.size(), b.release.size());
    for (std::size_t t = 0; t < released; ++t) {
        const int x = t < a.release.size() ? a.release[t] : 0;
        const int y = t < b.release.size() ? b.release[t] : 0;
        distance += std::abs(x - y);
    }
    return distance;
}

// Compares two hits frame by frame: 16 for another distortion, 1 per step of AUDF and 2 per step
// of volume. AUDF 10 at volume 15 against AUDF 12 at volume 13, on one distortion, gives 2 + 4 =
// 6.
int drumDistance(const DrumFrames& a, const DrumFrames& b) {
    int distance = 0;
    for (std::size_t t = 0; t < std::max(a.size(), b.size()); ++t) {
        // A hit that has ended is compared as silence on distortion 0, so a difference in length
        // counts too.
        const std::array<int, 3> none{0, 0, 0};
        const auto& x = t < a.size() ? a[t] : none;
        const auto& y = t < b.size() ? b[t] : none;
        distance += (x[0] != y[0] ? 16 : 0) + std::abs(x[1] - y[1]) + 2 * std::abs(x[2] - y[2]);
    }
    return distance;
}

// Follows merges to the group that is still live, for example 4 to 2 to 0. The walk ends because
// groups are merged only into live ones, so no chain can close into a ring.
int finalGroup(const std::vector<int>& targets, int group) {
    while (targets[static_cast<std::size_t>(group)] >= 0) {
        group = targets[static_cast<std::size_t>(group)];
    }
    return group;
}

// The AUDF on distortion `audc` nearest in pitch to AUDF `audf` on `from`.
int nearestAudf(int from, int audf, int audc) {
    auto divider = [](int distortion) {
        for (const TiaFamily& family : kTiaFamilies) {
            if (family.audc == distortion) return family.divider;
        }
        // A distortion outside the table counts as dividing by 1, which keeps the division below
        // defined.
        return 1;
    };
    // Pitch depends on divider * (AUDF + 1), so the same product is sought on the other
    // distortion. From a divider of 31 at AUDF 1 to a divider of 2: 62 / 2 - 1 = 30.
    const double period = divider(from) * (audf + 1.0);
    const double target = period / divider(audc) - 1.0;
    // AUDF has five bits. A pitch out of the distortion's reach ends at the nearest limit: 124 / 2
    // - 1 = 61 becomes 31.
    return std::clamp(static_cast<int>(std::lround(target)), 0, 31);
}

// Two upper-case digits of the low byte, so 10 gives "0A"; the mask keeps the text within its
// buffer.
std::string hex2(int value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// Where several families share a distortion, the first one in the table gives the name.
std::string familyName(int audc) {
    for (const TiaFamily& family : kTiaFamilies) {
        if (family.audc == audc) return std::string(family.prefix);
    }
    return "AUDC " + std::to_string(audc);
}

// PSID text fields are Latin-1; the module is UTF-8.
std::string utf8FromLatin1(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // char may be signed, and then bytes from 0x80 up would be negative and pass the ASCII
        // test below.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            // Each Latin-1 byte from 0x80 up becomes two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

// ---- The build, step by step ---------------------------------------------

class Builder {
  public:
    // Source, header and request are kept as references and must outlive the builder. The voices
    // are worked out here, before any step needs them.
    Builder(const LongerSong& source, const PsidHeader& header, const TrackerRequest& request)
        : source_(source), header_(header), request_(request), heard_(hearVoices(source.trace)) {}

    // The order matters: the length limits the timelines, the loudest frame scales each volume,
    // the speed sets the segments, and the rows must exist before sounds are fitted to them. Meant
    // to run once per builder, since the steps append to members and the result is moved out at
    // the end.
    Result<TrackerBuild> build() {
        planLength();
        timelines_ = readFrames(source_, heard_, frames_);
        findLoudest();
        speed_ = chooseSpeed(timelines_, frames_);
        planSegments();
        for (std::size_t c = 0; c < 2; ++c) readRows(c);
        fitInstruments();
        fitPercussion();
        std::array<std::vector<TrackerNote>, 2> notes;
        for (std::size_t c = 0; c < 2; ++c) notes[c] = writeNotes(c);
        Status cut = cutPatterns(notes);
        // Nothing of a half-built module is handed back when the song does not fit.
        if (!cut) return cut.error();
        writeMeta();
        // Counted anew from the rows: a segment is rounded to whole rows, so the module's pass can
        // differ slightly from frames_.
        built_.frames = 0;
        for (const Segment& segment : segments_) {
            built_.frames += static_cast<std::size_t>(speed_.rowStart(segment.rows));
        }
        return std::move(built_);
    }

  private:
    void planLength() {
        const std::size_t framesPerStep = static_cast<std::size_t>(source_.song.mask) + 1;
        // Channel 1's step count stands for the song's length on both channels.
        const std::size_t songFrames = source_.song.channels[0].size() * framesPerStep;
        frames_ = std::min(request_.frames, songFrames);
        if (request_.loop) {
            // Recorded even when nothing is found, so that trackerSummary can tell a failed search
            // from one not asked for.
            built_.loopSearched = true;
            built_.loop = findTraceLoop(source_.trace);
            // A loop is used only if it ends within the converted song. Its end then replaces the
            // requested length, even if that makes the module longer.
            if (built_.loop && built_.loop->start + built_.loop->length <= songFrames) {
                frames_ = built_.loop->start + built_.loop->length;
            } else {
                // Dropped, so that the later steps treat the song as one stretch that returns to
                // its start.
                built_.loop.reset();
            }
        }
    }

    // One maximum for both channels keeps their levels in proportion; a maximum for each would
    // make a quiet channel as loud as the other.
    void findLoudest() {
        for (const Timeline& line : timelines_) {
            for (std::size_t f = 0; f < frames_; ++f) {
                loudest_ = std::max(loudest_, static_cast<double>(line[f].loudness));
            }
        }
    }

    // Rows at one straight grid from the start, or for a loop one grid up
    // to the loop point and another from it, so the loop begins a pattern.
    void planSegments() {
        // The average row length in frames: 2.5 for speeds 3 and 2.
        const double perRow = (speed_.odd + speed_.even) / 2.0;
        auto rowsIn = [&](std::size_t frames) {
            int rows = static_cast<int>(std::lround(static_cast<double>(frames) / perRow));
            // With two speeds a stretch must have an even number of rows, so that the next one
            // begins on an odd-speed row again. 32 frames at 2.5 a row give 12.8, then 13, then 14
            // rows.
            if (speed_.odd != speed_.even) rows = (rows + 1) / 2 * 2;
            return rows;
        };
        if (built_.loop) {
            const int intro = rowsIn(built_.loop->start);
            // A loop that begins at or very near the start leaves no intro, and the loop is then
            // the only segment.
            if (intro > 0) segments_.push_back({0, intro});
            segments_.push_back({built_.loop->start, std::max(1, rowsIn(built_.loop->length))});
        } else {
            // At least one row, so that each channel gets a sequence entry to carry its goto.
            segments_.push_back({0, std::max(1, rowsIn(frames_))});
        }
    }

    // The song frame where row r of a segment begins.
    std::size_t rowFrame(const Segment& segment, int r) const {
        return segment.begin + static_cast<std::size_t>(speed_.rowStart(r));
    }

    // Turns one channel's timeline into rows and collects its melodic notes in pendingNotes_. What
    // is playing is carried from one segment to the next, so a note can run across the loop point.
    void readRows(std::size_t c) {
        const Timeline& line = timelines_[c];
        // The module's idea of what plays: which voice, and whether a melodic
        // note may still be paused or slid.
        int voice = 0;
        bool drum = false, melodic = false;
        // Distortion and AUDF as the module has them after the rows so far; slide steps are taken
        // from these, not from the song's previous frame.
        int audc = 0, value = 0;
        // An index, not a pointer or reference, because pendingNotes_ may move its elements as it
        // grows.
        std::size_t openNote = 0;
        bool noteOpen = false;
        // A note lasts until the next one on its channel; its release is
        // where the song lets it go, whether or not a row of its own holds
        // the pause.
        auto closeNote = [&](std::size_t end) {
            if (!noteOpen) return;
            Occurrence& o = pendingNotes_[openNote].second;
            // At least one held frame remains even if the next event's row lies at or before the
            // frame where this note was read.
            o.end = std::max(end, o.start + 1);
            o.released = o.end;
            // The start frame is left out of the search, and the first release found is the one
            // that counts.
            for (std::size_t f = o.start + 1; f < o.end; ++f) {
                if (line[f].release) {
                    o.released = f;
                    break;
                }
            }
            noteOpen = false;
        };
        for (const Segment& segment : segments_) {
            for (int r = 0; r < segment.rows; ++r) {
                // The frames nearest to this row's start belong to it.
                const std::size_t at = rowFrame(segment, r);
                // With 6 frames a row, the row at frame 12 covers frames 9 to 14. A segment's
                // first row begins at its own frame, so it takes nothing from before the loop
                // point.
                const std::size_t from = r == 0 ? at : (rowFrame(segment, r - 1) + at + 1) / 2;
                // The last row of a segment has no neighbour to share with and runs to its full
                // end; no row reads past frames_.
                const std::size_t to = std::min(
                    frames_, r + 1 == segment.rows ? rowFrame(segment, r + 1)
                                                   : (at + rowFrame(segment, r + 1) + 1) / 2);
                Row row;
                // The value to stands for "not found" in both searches.
                std::size_t struck = to, released = to;
                for (std::size_t f = from; f < to; ++f) {
                    // A row has room for one event, so the first start wins and later ones in the
                    // same window are dropped.
                    if (line[f].start && struck == to) struck = f;
                    if (line[f].release && released == to) released = f;
                }
                // What sounds right at the row's start. Rows that rounding put past the end read
                // as silent.
                const FrameNote target = at < frames_ ? line[at] : FrameNote{};
                std::size_t startAt = to;
                if (struck < to) {
                    startAt = struck;
                } else if (!target.silent() && (target.voice != voice || target.drum != drum)) {
                    startAt = at;  // taken over without a strike of its own
                }
                if (startAt < to) {
                    const FrameNote& n = line[startAt];
                    // Taken from the frame the note is read at; fitPercussion uses it to find
                    // notes that come back after a drum.
                    row.resumed = !n.strike;
                    // The old note ends where the module switches, at the row's start, not at the
                    // frame where the new one was struck.
                    closeNote(at);
                    voice = n.voice;
                    drum = n.drum;
                    const TiaVoice tia = tiaVoice(n.tone);
                    row.frame = startAt;
                    if (n.drum) {
                        row.kind = RowKind::Drum;
                        // After a drum there is no note to pause or slide until the next one
                        // starts.
                        melodic = false;
                    } else {
                        row.kind = RowKind::Note;
                        melodic = true;
                        audc = tia.audc;
                        value = tia.audf;
                        row.value = value;
                        const MelodicKey key = keyAt(startAt, n);
                        pendingNotes_.push_back({key, {c, startAt, frames_, frames_, n.voice}});
                        openNote = pendingNotes_.size() - 1;
                        noteOpen = true;
                    }
                } else if (melodic && (target.silent() || released < to)) {
                    // Once paused, the note takes no more slides or pauses, and the rows after it
                    // hold until something starts.
                    row.kind = RowKind::Pause;
                    melodic = false;
                } else if (melodic && !target.silent() && !target.drum) {
                    const TiaVoice tia = tiaVoice(target.tone);
                    // Steps are relative: from AUDF 12 to 15 is a slide of 3, while 12 to 20 is 8,
                    // beyond the limit of 7, and starts a new note.
                    const int step = tia.audf - value;
                    if (tia.audc == audc && step != 0 && std::abs(step) <= 7) {
                        row.kind = RowKind::Slide;
                        row.value = step;
                        // Must follow each slide, or the next step would be measured from the old
                        // pitch.
                        value = tia.audf;
                    } else if (tia.audc == audc && step != 0) {
                        // Too far to slide: the note starts again there.
                        closeNote(at);
                        row.kind = RowKind::Note;
                        row.frame = at;
                        value = tia.audf;
                        row.value = value;
                        pendingNotes_.push_back(
                            {keyAt(at, target), {c, at, frames_, frames_, target.voice}});
                        openNote = pendingNotes_.size() - 1;
                        noteOpen = true;
                    }
                }
                // Remembers which pending note this row starts, so that writeNotes can find its
                // group later.
                if (row.kind == RowKind::Note) row.sound = static_cast<int>(openNote);
                // Forgets the voice once nothing sounds. If the same voice then comes back without
                // a start in the row's window, it differs from 0 and still begins a note.
                if (target.silent() && !melodic && struck == to) voice = 0;
                rows_[c].push_back(row);
            }
        }
        // The last note has no successor to end it.
        closeNote(frames_);
    }

    // The SID envelope registers are read at the frame where the note starts. Past the end of the
    // trace they count as 0, so such notes share a key per distortion. The note must not be
    // silent, since its voice minus 1 is the index.
    MelodicKey keyAt(std::size_t frame, const FrameNote& n) const {
        MelodicKey key{tiaVoice(n.tone).audc, 0, 0};
        if (frame < source_.trace.frames.size()) {
            const SidRegisters chip = chipRegisters(source_.trace, source_.trace.frames[frame]);
            const SidVoiceRegs& regs = chip.voices[static_cast<std::size_t>(n.voice - 1)];
            key.attackDecay = regs.attackDecay;
            key.sustainRelease = regs.sustainRelease;
        }
        return key;
    }

    // Groups the notes, fits an envelope to each group, merges the closest groups until they fit
    // the instrument slots, then writes the slots and the maps that writeNotes reads.
    void fitInstruments() {
        // Group the notes by their distortion and SID envelope.
        std::map<MelodicKey, int> byKey;
        std::vector<MelodicGroup> groups;
        noteGroup_.resize(pendingNotes_.size());
        for (std::size_t i = 0; i < pendingNotes_.size(); ++i) {
            const auto& [key, occurrence] = pendingNotes_[i];
            // The next free index is stored only if the key is new; otherwise the entry keeps its
            // group.
            auto [it, added] = byKey.try_emplace(key, static_cast<int>(groups.size()));
            if (added) groups.push_back({key, {}, -1});
            groups[static_cast<std::size_t>(it->second)].notes.push_back(occurrence);
            noteGroup_[i] = it->second;
        }
        auto live = [&] {
            int n = 0;
            for (const MelodicGroup& g : groups) n += g.target < 0 ? 1 : 0;
            return n;
        };
        // Frames one instrument may use. With 7 live groups that is 256 / 7 - 2 = 34, with 3 it is
        // 83, unless kTrackerMaxEnvelope is lower. More groups than slots count as full slots,
        // since the surplus will be merged.
        auto budget = [&] {
            return std::min(
                kTrackerMaxEnvelope,
                kEnvelopeTable / std::max(1, std::min(live(), kTrackerInstruments)) - 2);
        };
        std::vector<Envelope> envelopes(groups.size());
        auto refit = [&](std::size_t g) {
            envelopes[g] = fitEnvelope(groups[g].notes, heard_, loudest_, budget());
        };
        for (std::size_t g = 0; g < groups.size(); ++g) refit(g);
        // Each pass retires one group, so the loop ends.
        while (live() > kTrackerInstruments) {
            // The closest pair, on one distortion if any pair shares one.
            int bestA = -1, bestB = -1;
            long bestDistance = 0;
            for (std::size_t a = 0; a < groups.size(); ++a) {
                for (std::size_t b = a + 1; b < groups.size(); ++b) {
                    if (groups[a].target >= 0 || groups[b].target >= 0) continue;
                    // Far more than two envelopes can differ by, so groups on different
                    // distortions are paired only when no two live groups share one.
                    const long apart = groups[a].key.audc == groups[b].key.audc ? 0 : 1'000'000;
                    const long distance = apart + envelopeDistance(envelopes[a], envelopes[b]);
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
            // On a tie, b joins a.
            const bool aJoins = a.notes.size() < b.notes.size();
            MelodicGroup& from = aJoins ? a : b;
            MelodicGroup& into = aJoins ? b : a;
            from.target = aJoins ? bestB : bestA;
            // Notes from another distortion are left out of the envelope. They still play on this
            // instrument, and writeNotes retunes them.
            if (from.key.audc == into.key.audc) {
                into.notes.insert(into.notes.end(), from.notes.begin(), from.notes.end());
            }
            // The surviving group may have gained notes, and the next pass must compare its new
            // envelope.
            refit(static_cast<std::size_t>(aJoins ? bestB : bestA));
            ++built_.instrumentsMerged;
        }
        for (std::size_t g = 0; g < groups.size(); ++g) refit(g);
        std::vector<int> targets;
        for (const MelodicGroup& g : groups) targets.push_back(g.target);
        int slot = 0;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            // Merged groups get no slot of their own; the second loop gives them their survivor's.
            if (groups[g].target >= 0) continue;
            TrackerInstrument& in = built_.module.instruments[static_cast<std::size_t>(slot)];
            const Envelope& e = envelopes[g];
            in.name = familyName(groups[g].key.audc) + " AD " + hex2(groups[g].key.attackDecay) +
                      " SR " + hex2(groups[g].key.sustainRelease);
            in.waveform = groups[g].key.audc;
            in.volumes = e.attack;
            // Volumes are laid out as attack, sustain, release. An attack of 15, 12, a sustain of
            // 9 and a release of 4, 0 give 15, 12, 9, 4, 0 with sustainStart 2 and releaseStart 3.
            in.sustainStart = static_cast<int>(e.attack.size());
            in.volumes.push_back(e.sustain);
            in.releaseStart = in.sustainStart + 1;
            in.volumes.insert(in.volumes.end(), e.release.begin(), e.release.end());
            // One entry per volume, all 0; the two lists are kept at the same length.
            in.frequencies.assign(in.volumes.size(), 0);
            groupSlot_[static_cast<int>(g)] = slot++;
        }
        // A separate pass, because a group may have been merged into one with a higher index,
        // whose slot is not known until the first loop has ended.
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const int kept = finalGroup(targets, static_cast<int>(g));
            groupSlot_[static_cast<int>(g)] = groupSlot_[kept];
            groupAudc_[static_cast<int>(g)] = groups[static_cast<std::size_t>(kept)].key.audc;
            // Kept beside the survivor's distortion so that writeNotes can tell whether a note
            // must be retuned.
            ownAudc_[static_cast<int>(g)] = groups[g].key.audc;
        }
    }

    // Groups equal drum hits, merges the least used until they fit the percussion slots, then
    // replaces the group in each drum row with its slot. It reads whether the next row resumes a
    // note, so readRows must have finished the channel.
    void fitPercussion() {
        // The flag is part of the key, so one hit played both with and without an overlay makes
        // two groups.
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
                // its row and attacking again.
                // (Rows keep their parity across patterns: with two speeds
                // every stretch and pattern has an even number of rows.)
                const auto rowFrames =
                    static_cast<std::size_t>(r % 2 == 0 ? speed_.odd : speed_.even);
                // The hit must also be shorter than its row, so that a frame is left for the note:
                // 4 frames in a row of 6 qualify, 6 do not.
                const bool overlay = r + 1 < rows.size() && rows[r + 1].kind == RowKind::Note &&
                                     rows[r + 1].resumed && frames.size() < rowFrames;
                auto [it, added] =
                    byFrames.try_emplace({frames, overlay}, static_cast<int>(groups.size()));
                if (added) groups.push_back({frames, overlay, 0, -1});
                ++groups[static_cast<std::size_t>(it->second)].uses;
                // A group for now; the last loop turns it into a slot.
                row.sound = it->second;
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
                // On a tie, the group found first is merged.
                if (from < 0 || groups[g].uses < groups[static_cast<std::size_t>(from)].uses) {
                    from = static_cast<int>(g);
                }
            }
            int into = -1, bestDistance = 0;
            for (std::size_t g = 0; g < groups.size(); ++g) {
                if (groups[g].target >= 0 || static_cast<int>(g) == from) continue;
                const DrumGroup& other = groups[static_cast<std::size_t>(from)];
                // The extra 100 makes a merge across the overlay flag unlikely but still possible
                // when nothing else is near.
                const int d = drumDistance(groups[g].frames, other.frames) +
                              (groups[g].overlay != other.overlay ? kOverlayApart : 0);
                if (into < 0 || d < bestDistance) {
                    into = static_cast<int>(g);
                    bestDistance = d;
                }
            }
            groups[static_cast<std::size_t>(from)].target = into;
            // The survivor takes over the rows as well, so it is less likely to be the next one
            // merged away.
            groups[static_cast<std::size_t>(into)].uses +=
                groups[static_cast<std::size_t>(from)].uses;
            ++built_.percussionMerged;
        }
        std::vector<int> targets;
        for (const DrumGroup& g : groups) targets.push_back(g.target);
        // Merged groups keep -1 here; they are looked up through finalGroup.
        std::vector<int> slots(groups.size(), -1);
        int slot = 0;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (groups[g].target >= 0) continue;
            TrackerPercussion& p = built_.module.percussion[static_cast<std::size_t>(slot)];
            const DrumFrames& frames = groups[g].frames;
            // front() is valid because drumFrames returns at least one frame for a row that starts
            // a hit.
            p.name = familyName(frames.front()[0]) + " hit " + std::to_string(slot + 1);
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
                    // Follows the merges first, since only a live group has a slot.
                    row.sound = slots[static_cast<std::size_t>(finalGroup(targets, row.sound))];
                }
            }
        }
    }

    // A hit's frames as the song plays them, until the channel turns to
    // something else; trailing silence dropped.
    DrumFrames drumFrames(std::size_t c, std::size_t start) const {
        const Timeline& line = timelines_[c];
        DrumFrames frames;
        // A hit longer than kMaxDrumFrames is cut there.
        for (std::size_t f = start; f < frames_ && frames.size() < kMaxDrumFrames; ++f) {
            const FrameNote& n = line[f];
            if (n.silent() || !n.drum || n.voice != line[start].voice) break;
            // A new strike is a hit of its own. The first frame is exempt, as it may carry the
            // start flag of this very hit.
            if (f > start && n.start) break;
            const TiaVoice tia = tiaVoice(n.tone);
            // Scaled by the same loudest frame as the instruments, so drums and notes stay in
            // balance.
            frames.push_back({tia.audc, tia.audf, toVolume(n.loudness, loudest_)});
        }
        while (frames.size() > 1 && frames.back()[2] == 0) frames.pop_back();
        return frames;
    }

    // Gives one TrackerNote per row, in order, so row counts still match the segments when the
    // patterns are cut. Both fit steps must have run.
    std::vector<TrackerNote> writeNotes(std::size_t c) const {
        std::vector<TrackerNote> notes;
        for (const Row& row : rows_[c]) {
            TrackerNote note;
            switch (row.kind) {
                case RowKind::Hold: break;
                case RowKind::Pause: note.type = TrackerNoteType::Pause; break;
                case RowKind::Slide:
                    note.type = TrackerNoteType::Slide;
                    note.value = row.value;
                    break;
                case RowKind::Drum:
                    note.type = TrackerNoteType::Percussion;
                    note.number = row.sound;
                    break;
                case RowKind::Note: {
                    // From the row to its pending note, to its group, to the group's slot.
                    const int group = noteGroup_[static_cast<std::size_t>(row.sound)];
                    note.type = TrackerNoteType::Instrument;
                    note.number = groupSlot_.at(group);
                    const int own = ownAudc_.at(group), kept = groupAudc_.at(group);
                    // A note whose group was merged into another distortion gets the AUDF nearest
                    // to its own pitch there.
                    note.value = own == kept ? row.value : nearestAudf(own, row.value, kept);
                    break;
                }
            }
            notes.push_back(note);
        }
        return notes;
    }

    // Both channels cut at the same rows, each stretch from its own start,
    // into patterns of one length: the length that takes the fewest bytes.
    Status cutPatterns(const std::array<std::vector<TrackerNote>, 2>& notes) {
        // With two speeds only even lengths are tried, so that each pattern begins on an odd-speed
        // row.
        const bool swing = speed_.odd != speed_.even;
        int bestLength = 0;
        long bestBytes = 0;
        for (int length = swing ? 2 : 1; length <= kTrackerMaxRows; length += swing ? 2 : 1) {
            // Equal patterns are stored once, for both channels together, so only a new key adds
            // bytes.
            std::unordered_map<std::string, int> pool;
            long bytes = 0;
            std::array<int, 2> entries{};
            // Per channel, the entry its goto goes back to: the last stretch's first.
            std::array<int, 2> back{};
            forEachCut(length,
                       [&](std::size_t c, bool opens, std::size_t first, std::size_t count) {
                           // A new pattern costs its rows plus 3 bytes, and each sequence entry 1.
                           // Four cuts of 16 rows per channel with 3 distinct patterns take 3 * 19
                           // + 8 = 65 bytes.
                           const std::string key = patternKey(notes[c], first, count);
                           if (pool.try_emplace(key, 0).second)
                               bytes += 3 + static_cast<long>(count);
                           // Taken before the count goes up, so it is the index of the stretch's
                           // first entry. A later stretch overwrites it, which leaves the loop's.
                           if (opens) back[c] = entries[c];
                           ++entries[c];
                           bytes += 1;
                       });
            // Each channel's sequence ends in a goto byte; the replayer's
            // table is at most 256 bytes, a goto byte is 128 + the target's
            // place in it, and its pattern numbers leave bit 7 to gotos.
            const int table = entries[0] + entries[1] + 2;
            // Channel 2's entries lie behind channel 1's and its goto byte. With 40 entries in
            // channel 1 and a return to entry 8 of channel 2, the target is 40 + 1 + 8 = 49.
            const int lastTarget = entries[0] + 1 + back[1];
            const bool fits = table <= 256 && lastTarget <= 127 && back[0] <= 127 &&
                              static_cast<int>(pool.size()) <= 128;
            if (!fits) continue;
            // On equal size the shorter length stays, because lengths are tried in rising order.
            if (bestLength == 0 || bytes < bestBytes) {
                bestLength = length;
                bestBytes = bytes;
            }
        }
        // No length met all the limits; the module is refused instead of being cut short.
        if (bestLength == 0) {
            return Error{"the module's " + groupedNumber(notes[0].size()) +
                             " rows per channel need more than the 256 bytes of sequence and "
                             "128 patterns the tracker's replayer can index",
                         Remedy::FewerModuleRows};
        }
        // The chosen cut is walked once more, this time to build the patterns and sequences.
        std::unordered_map<std::string, int> pool;
        // Per channel, the entry each stretch begins with.
        std::array<std::vector<int>, 2> segmentFirst;
        forEachCut(bestLength, [&](std::size_t c, bool opens, std::size_t first,
                                   std::size_t count) {
            const std::string key = patternKey(notes[c], first, count);
            // A pattern's number is its place in the module, in order of first use.
            auto [it, added] =
                pool.try_emplace(key, static_cast<int>(built_.module.patterns.size()));
            if (added) {
                TrackerPattern pattern;
                pattern.name = "Pattern " + std::to_string(built_.module.patterns.size() + 1);
                pattern.evenSpeed = speed_.even;
                pattern.oddSpeed = speed_.odd;
                pattern.notes.assign(notes[c].begin() + static_cast<std::ptrdiff_t>(first),
                                     notes[c].begin() + static_cast<std::ptrdiff_t>(first + count));
                built_.module.patterns.push_back(std::move(pattern));
            }
            if (opens) {
                // Read before the entry is added, so it is the index that entry will have.
                segmentFirst[c].push_back(static_cast<int>(built_.module.sequences[c].size()));
            }
            // A target of -1 means no goto; the last entry of each channel gets a real one below.
            built_.module.sequences[c].push_back({it->second, -1});
        });
        for (std::size_t c = 0; c < 2; ++c) {
            // Back to the loop's first pattern, or to the start.
            const int back = built_.loop && segments_.size() > 1 ? segmentFirst[c].back() : 0;
            // Indexes are counted within the channel's own sequence, not in the replayer's joint
            // table. With a single segment both cases lead to entry 0.
            built_.module.sequences[c].back().gotoTarget = back;
        }
        return success();
    }

    // Visits (channel, whether it opens a stretch, first row, rows) for
    // each pattern of the cut, channel by channel, in sequence order.
    template <typename Visit>
    void forEachCut(int length, Visit visit) const {
        for (std::size_t c = 0; c < 2; ++c) {
            // Row number of the current stretch within the channel's notes, which run through all
            // stretches without a gap.
            std::size_t first = 0;
            for (const Segment& segment : segments_) {
                for (int r = 0; r < segment.rows; r += length) {
                    // The last pattern of a stretch may be shorter: 50 rows at length 16 are cut
                    // into 16, 16, 16 and 2, so no pattern crosses the loop point.
                    const int count = std::min(length, segment.rows - r);
                    visit(c, r == 0, first + static_cast<std::size_t>(r),
                          static_cast<std::size_t>(count));
                }
                first += static_cast<std::size_t>(segment.rows);
            }
        }
    }

    // Three bytes per row hold all that makes two patterns differ here, since their speeds are the
    // same throughout the module.
    static std::string patternKey(const std::vector<TrackerNote>& notes, std::size_t first,
                                  std::size_t count) {
        std::string key;
        key.reserve(count * 3);
        for (std::size_t i = first; i < first + count; ++i) {
            key += static_cast<char>(notes[i].type);
            key += static_cast<char>(notes[i].number);
            // Slide steps of -7 to 7 and AUDF values of 0 to 31 each fit in one byte without two
            // of them meeting.
            key += static_cast<char>(notes[i].value);
        }
        return key;
    }

    // Fills in the speed and the texts. The speed repeats what each pattern already carries.
    void writeMeta() {
        TrackerModule& m = built_.module;
        m.tvMode = TrackerTvMode::Ntsc;
        m.globalSpeed = true;
        m.oddSpeed = speed_.odd;
        m.evenSpeed = speed_.even;
        m.metaName = utf8FromLatin1(header_.title);
        m.metaAuthor = utf8FromLatin1(header_.author);
        m.metaComment = "Released: " + utf8FromLatin1(header_.released) + ". Converted by Corvane";
        // The brackets appear only if there are options to put in them.
        if (!request_.options.empty()) m.metaComment += " (" + request_.options + ")";
        m.metaComment += ".";
    }

    // Held by reference, not copied, so the caller's objects must live until build returns.
    const LongerSong& source_;
    const PsidHeader& header_;
    const TrackerRequest& request_;
    const HeardTrace heard_;
    std::size_t frames_ = 0;
    std::array<Timeline, 2> timelines_;
    // Stays 0 for a tune with no sound, and toVolume then gives 0 throughout.
    double loudest_ = 0.0;
    Speed speed_;
    std::vector<Segment> segments_;
    std::array<std::vector<Row>, 2> rows_;
    // Filled by readRows for channel 1 and then channel 2. Rows and noteGroup_ refer to it by
    // index, so its order must not change afterwards.
    std::vector<std::pair<MelodicKey, Occurrence>> pendingNotes_;
    std::vector<int> noteGroup_;    // per pending note, its group
    std::map<int, int> groupSlot_;  // per group, its instrument slot
    std::map<int, int> groupAudc_;  // per group, the distortion it plays on
    std::map<int, int> ownAudc_;    // per group, the distortion its notes were on
    // Collects the result step by step, and is moved out by build.
    TrackerBuild built_;
};

std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", s);
    return text;
}

}  // namespace

// The builder lives just for this call, so the references it keeps stay valid.
Result<TrackerBuild> buildTrackerModule(const LongerSong& source, const PsidHeader& header,
                                        const TrackerRequest& request) {
    return Builder(source, header, request).build();
}

// Takes the length and the wish to loop from the conversion, and lists its settings for the
// module's comment. The arrangement pointer must not be null.
Result<TrackerBuild> buildTrackerModule(const Conversion& conversion) {
    const LongerSong& longer = conversion.longer;
    TrackerRequest request;
    request.frames = longer.frames;
    request.loop = longer.untilLoop;
    // The resolution is given in frames per step: a mask of 3 reads as 1:4.
    request.options = "subtune " + std::to_string(conversion.subtune) +
                      ", resolution 1:" + std::to_string(conversion.song.mask + 1) +
                      ", arrangement " + std::string(longer.arrangement->name);
    if (conversion.semitones != 0.0) {
        char shift[32];
        // The sign is written for upward shifts too, as in "+2" or "-1.5".
        std::snprintf(shift, sizeof shift, "%+g", conversion.semitones);
        request.options += std::string(", transposed ") + shift + " semitones";
    }
    return buildTrackerModule(longer, conversion.header, request);
}

// Builds one line of text from the finished module: size, length of a pass, loop, and what had to
// be merged.
std::string trackerSummary(const TrackerBuild& built) {
    // Taken from the module, so that frame counts become seconds at the rate of its own TV mode.
    const double frameHz = trackerFrameRateHz(built.module);
    const TrackerRomSize rom = trackerRomBytes(built.module);
    std::string text = "module: " + std::to_string(built.module.patterns.size()) + " patterns, " +
                       groupedNumber(static_cast<std::size_t>(rom.total())) +
                       " bytes in ROM with its player (the include takes " +
                       groupedNumber(static_cast<std::size_t>(kIncludeRomBytes)) + ")";
    text += ", a pass of " + seconds(static_cast<double>(built.frames) / frameHz) + " on an " +
            (built.module.tvMode == TrackerTvMode::Pal ? "PAL" : "NTSC") + " console";
    if (built.loop) {
        // The loop's start in the source's frames, while the pass above is counted in the module's
        // rows.
        text += ", looping back to " + seconds(static_cast<double>(built.loop->start) / frameHz);
    } else if (built.loopSearched) {
        // A module without a note is a silent tune, not one that never repeats.
        bool sounds = false;
        // Pauses, slides and empty rows make no sound by themselves, so only instrument and
        // percussion notes count.
        for (const TrackerPattern& pattern : built.module.patterns) {
            for (const TrackerNote& note : pattern.notes) {
                sounds |= note.type == TrackerNoteType::Instrument ||
                          note.type == TrackerNoteType::Percussion;
            }
        }
        text += sounds ? ", no loop found (the registers never repeat a whole section)"
                       : ", no loop found: no voice is heard, so there is no section to repeat";
    }
    // Adds nothing for a count of 0, and picks the singular for 1.
    auto merged = [&](int count, const char* one, const char* many, const char* slots) {
        if (count == 0) return;
        text += ", " + std::to_string(count) + " " + (count == 1 ? one : many) +
                " merged into others to fit " + slots;
    };
    // The 7 and 15 are written into the texts, not taken from kTrackerInstruments and
    // kTrackerPercussion, so a change to those limits must be made here as well.
    merged(built.instrumentsMerged, "melodic sound", "melodic sounds", "7 instruments");
    merged(built.percussionMerged, "drum hit", "drum hits", "15 percussion sounds");
    return text;
}

}  // namespace corvane
