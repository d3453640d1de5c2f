/*
 * Plays a module as the replayer would and records both channels' registers for each frame asked
 * for. A countdown shared by the channels decides when a row begins; the row step then moves both
 * channels on, reads their notes into channel state and sets the next countdown. On every frame
 * until the song ends, that state is turned into AUDC, AUDF and AUDV and its envelope or
 * percussion index moves on. Notes must be read before the registers are worked out, so a new note
 * or a release sounds in its row's first frame.
 */
#include "tracker/tracker_player.h"

namespace corvane {
namespace {

// What a channel's registers follow.
enum class Sound { Nothing, Melodic, Percussion };

// sound and melodic differ after a pause: the release still plays as a melodic sound, but the note
// takes no further pause or slide.
struct Channel {
    int entry = 0;  // in the channel's sequence
    int row = 0;    // in the entry's pattern
    Sound sound = Sound::Nothing;
    // Only a melodic note not yet paused takes a pause or a slide.
    bool melodic = false;
    int instrument = 0;
    int value = 0;  // the note's frequency value, slides included
    int percussion = 0;
    int index = 0;  // envelope or percussion frame
    // An overlay already started this row's note; its turn does not restart it.
    bool fetchedEarly = false;
    TrackerVoice out;
};

class Player {
  public:
    // Keeps a reference, so the module must outlive the player.
    explicit Player(const TrackerModule& module) : module_(module) {
        for (std::size_t c = 0; c < 2; ++c) channels_[c].entry = module.startEntry[c];
    }

    Result<TrackerPlayback> play(std::size_t frames) {
        TrackerPlayback played;
        played.frames.reserve(frames);
        for (std::size_t f = 0; f < frames; ++f) {
            // Frames after the end are filled with default voices, so the result has the length
            // asked for even when the song is shorter.
            if (ended_) {
                played.frames.push_back({});
                continue;
            }
            // The countdown starts at 0, so the very first frame drops it below zero and reads a
            // row. A row of speed 3 sets it to 2, which lasts exactly three frames.
            if (--countdown_ < 0) {
                Status stepped = rowStep();
                if (!stepped) return Error{stepped.message()};
            }
            // The frame the song ends in keeps its registers.
            if (!ended_) {
                for (std::size_t c = 0; c < 2; ++c) registers(c);
            }
            played.frames.push_back({channels_[0].out, channels_[1].out});
        }
        played.ended = ended_;
        return played;
    }

  private:
    const TrackerPattern& patternAt(std::size_t c, int entry) const {
        const auto& sequence = module_.sequences[c];
        return module_
            .patterns[static_cast<std::size_t>(sequence[static_cast<std::size_t>(entry)].pattern)];
    }

    // The entry and row after (entry, row) on channel c; entry -1 at the end.
    std::pair<int, int> next(std::size_t c, int entry, int row) const {
        // A goto counts only once the pattern's last row is over, and it lands on row 0 of its
        // target entry.
        if (row + 1 < static_cast<int>(patternAt(c, entry).notes.size())) return {entry, row + 1};
        const TrackerSequenceEntry& at = module_.sequences[c][static_cast<std::size_t>(entry)];
        if (at.gotoTarget >= 0) return {at.gotoTarget, 0};
        if (entry + 1 < static_cast<int>(module_.sequences[c].size())) return {entry + 1, 0};
        return {-1, 0};
    }

    Status rowStep() {
        // The first call does not advance, otherwise row 0 of the start entries would be skipped.
        if (started_) {
            for (std::size_t c = 0; c < 2; ++c) {
                const auto [entry, row] = next(c, channels_[c].entry, channels_[c].row);
                if (entry < 0) {
                    // The song ends as soon as either channel runs out, even if the other has rows
                    // left.
                    ended_ = true;
                    return success();
                }
                channels_[c].entry = entry;
                channels_[c].row = row;
            }
        }
        started_ = true;
        for (std::size_t c = 0; c < 2; ++c) {
            Channel& ch = channels_[c];
            // The flag is cleared as it is used, so it skips one row's note only. Parsing that
            // note again would set the index to 0 and replay the attack the overlay left out.
            if (ch.fetchedEarly) {
                ch.fetchedEarly = false;
                continue;
            }
            Status parsed =
                parse(c, patternAt(c, ch.entry).notes[static_cast<std::size_t>(ch.row)]);
            if (!parsed) return parsed;
        }
        // The first row of a pattern counts as row 1, an odd one.
        const bool odd = channels_[0].row % 2 == 0;
        // Channel 0's pattern sets the speed for both channels, even where channel 1 is in a
        // pattern with other speeds. With odd speed 3 and even speed 2, rows 0, 1, 2 last 3, 2 and
        // 3 frames.
        const TrackerPattern& speeds = patternAt(0, channels_[0].entry);
        const int even = module_.globalSpeed ? module_.evenSpeed : speeds.evenSpeed;
        const int oddSpeed = module_.globalSpeed ? module_.oddSpeed : speeds.oddSpeed;
        countdown_ = (odd ? oddSpeed : even) - 1;
        return success();
    }

    Status parse(std::size_t c, const TrackerNote& note) {
        Channel& ch = channels_[c];
        switch (note.type) {
            case TrackerNoteType::Hold: break;
            case TrackerNoteType::Instrument:
                ch.sound = Sound::Melodic;
                ch.melodic = true;
                ch.instrument = note.number;
                ch.value = note.value;
                ch.index = 0;
                break;
            case TrackerNoteType::Percussion:
                ch.sound = Sound::Percussion;
                ch.melodic = false;
                ch.percussion = note.number;
                ch.index = 0;
                break;
            case TrackerNoteType::Pause:
                if (!ch.melodic) return invalid(c, "a pause");
                // The sound stays Melodic, so registers() plays the release from here to the
                // envelope's end.
                ch.index = instrument(ch).releaseStart;
                ch.melodic = false;
                break;
            case TrackerNoteType::Slide:
                if (!ch.melodic) return invalid(c, "a slide");
                // The envelope index is left alone, so the note changes pitch without a new
                // attack. On waveform 16, a slide from 31 to 32 also changes the AUDC from 4 to
                // 12.
                ch.value += note.value;
                if (ch.value < 0) return invalid(c, "a slide below frequency 0");
                break;
        }
        return success();
    }

    Status invalid(std::size_t c, const std::string& what) const {
        return Error{what + " on channel " + std::to_string(c) + " (sequence entry " +
                     std::to_string(channels_[c].entry) + ", row " +
                     std::to_string(channels_[c].row) +
                     ") follows no melodic note, where the tracker stops"};
    }

    const TrackerInstrument& instrument(const Channel& ch) const {
        return module_.instruments[static_cast<std::size_t>(ch.instrument)];
    }

    // Writes the current frame first and moves the index on afterwards. A channel that has had no
    // note yet keeps its default registers.
    void registers(std::size_t c) {
        Channel& ch = channels_[c];
        if (ch.sound == Sound::Melodic) {
            const TrackerInstrument& in = instrument(ch);
            if (ch.index < static_cast<int>(in.volumes.size())) {
                const auto i = static_cast<std::size_t>(ch.index);
                const TrackerTone tone = trackerTone(in.waveform, ch.value, in.frequencies[i]);
                ch.out = {static_cast<std::uint8_t>(tone.audc),
                          static_cast<std::uint8_t>(tone.audf),
                          static_cast<std::uint8_t>(in.volumes[i])};
                // With sustainStart 2 and releaseStart 4 the frames run 0, 1, 2, 3, 2, 3 and so
                // on. After a pause the index starts at releaseStart and is already past it when
                // compared, so the release does not loop.
                if (++ch.index == in.releaseStart) ch.index = in.sustainStart;
            } else {
                // The envelope has run out: volume and frequency go to 0 while AUDC keeps its last
                // value.
                ch.out.audv = 0;
                ch.out.audf = 0;
            }
        } else if (ch.sound == Sound::Percussion) {
            const TrackerPercussion& p =
                module_.percussion[static_cast<std::size_t>(ch.percussion)];
            const int length = static_cast<int>(p.volumes.size());
            if (ch.index < length) {
                const auto i = static_cast<std::size_t>(ch.index);
                ch.out = {static_cast<std::uint8_t>(p.waveforms[i]),
                          static_cast<std::uint8_t>(p.frequencies[i]),
                          static_cast<std::uint8_t>(p.volumes[i])};
                // The index equals the length only once per hit, so the overlay is tried once. The
                // registers already hold the last percussion frame, and the melodic note is heard
                // from the next frame on.
                if (++ch.index == length && p.overlay) overlay(c);
            } else {
                ch.out.audv = 0;
                ch.out.audf = 0;
            }
        }
    }

    // The percussion's last frame has played: a melodic note on the next
    // row starts now, in its sustain.
    void overlay(std::size_t c) {
        // The channel's entry and row stay where they are, since rowStep() still has to advance to
        // the note's row. If that row holds anything but an instrument note, the percussion simply
        // falls silent.
        Channel& ch = channels_[c];
        const auto [entry, row] = next(c, ch.entry, ch.row);
        if (entry < 0) return;
        const TrackerNote& note = patternAt(c, entry).notes[static_cast<std::size_t>(row)];
        if (note.type != TrackerNoteType::Instrument) return;
        ch.sound = Sound::Melodic;
        ch.melodic = true;
        ch.instrument = note.number;
        ch.value = note.value;
        ch.index = instrument(ch).sustainStart;
        ch.fetchedEarly = true;
    }

    const TrackerModule& module_;
    std::array<Channel, 2> channels_{};
    int countdown_ = 0;
    bool started_ = false;
    bool ended_ = false;
};

}  // namespace

// Start entries and the pattern, instrument and percussion numbers played must be in range, and
// each pattern reached needs at least one row, as the player indexes them directly.
Result<TrackerPlayback> playTrackerModule(const TrackerModule& module, std::size_t frames) {
    return Player(module).play(frames);
}

double trackerFrameRateHz(TrackerTvMode mode) {
    return mode == TrackerTvMode::Pal ? kTrackerPalHz : kTrackerNtscHz;
}

double trackerFrameRateHz(const TrackerModule& module) { return trackerFrameRateHz(module.tvMode); }

}  // namespace corvane
