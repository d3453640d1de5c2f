// The tracker stage: a converted song as a TIATracker module
// (tracker_module.h), so a 2600 musician can edit it in the tracker and
// export it with its replayer into a game.
//
// Layering: tracker/ depends on common/ alone. The conversion's run hears
// the arranged song frame by frame into a TrackerScore (conversion/
// tracker_stage.h) and calls buildTrackerModule once, after the arrangement;
// the Conversion holds the result, and the outputs only turn it into bytes.
//
// A module frame is one frame of the tune (the score's frames), played at
// the module's TV rate: 59.94 a second for `ntsc`, 50 for `pal`. In named
// steps:
//
// - Speed: frames per row (odd rows, even rows) and a start offset chosen so
//   that the frames where notes are struck (a gate switched on; on a legato
//   channel, a new note held four frames) fall on rows: the longest rows
//   that hold nearly all of them. Changes of tone inside a note do not
//   count. The module at that speed is then played against the score: where
//   it loses more of the notes' frames than rows of one step would (a
//   motion no instrument holds, a legato line between strikes), rows that
//   divide these are tried, and rows of one step last; or those rows with
//   patterns of shorter rows in the beats that lose most (a fast run, a
//   fill), where that takes fewer bytes and keeps as much of the loud notes.
//   A module that would take more than its budget with its player (the
//   score's, kTrackerSongBudget by default) gives up the least of the song
//   that brings it within, where a little does, and says what the closer
//   rows take.
//   A click of one frame inside a held note (a driver's attack) is heard as
//   the note's, and another voice showing through for a frame or two between
//   two notes of one is no note of its own.
// - Rows: a struck note is an instrument note, a drum hit a percussion, a
//   release a pause; a note's pitch moving later in it a slide, unless its
//   instrument holds the motion. Of what begins near a row, a strike comes
//   first (a frame given to another voice just before it is no note); a
//   strike whose channel another voice takes at once, for longer than the
//   strike sounds, to the row's end, gives the row the voice heard most.
// - Instruments: the notes grouped by how they sound: distortion, volume
//   envelope (fitted to the loudness heard: attack and decay, sustain,
//   release; the loudest moment is AUDV 15) and motion. A motion that
//   recurs on several notes (an arpeggio, a vibrato, a slide within -8..+7
//   AUDF steps) goes into the instrument's frequency envelope, its cycle in
//   the sustain loop. An arpeggio the arrangement spread over distortions
//   (each of its notes on the TIA tone nearest it) is played on one, where
//   each of its notes lies within a quarter tone and the envelope's offsets
//   reach them all. More than 7 are merged, closest first; a note moved
//   to another distortion takes its nearest frequency there, a note whose
//   motion no instrument holds keeps the frequency heard most. Percussion:
//   each drum hit's AUDC, AUDF and AUDV frames (a pitch sweep is its
//   frequency sequence), merged to 15 likewise. Names say what they are
//   ("lead", "bass", "arp", "kick", "snare", "hat").
// - Beat and bars: `rowsperbeat` from where the hits and notes fall; the
//   patterns are whole bars where the replayer's tables allow, each channel
//   cut at the length that stores it in the fewest bytes, a repeated
//   pattern stored once. A tune whose rows take a frame more now and then
//   (its tempo counts fractions of a frame) gets a row of that frame, a
//   pattern of its own speed, where they do.
// - End: each channel's last entry goes back to its first, or, with a loop
//   (findSongLoop), to the entry where the loop begins.
//
//   Result<TrackerBuild> built = buildTrackerModule(score);
//   std::string file = trackerModuleJson(built.value().module);
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/result.h"
#include "tracker/tracker_module.h"

namespace corvane {

// What one TIA channel of the arranged song plays in one frame.
struct ScoreFrame {
    int audc = 0;
    int audf = 0;
    int voice = 0;          // the SID voice it came from, 1-3; 0: the channel is silent
    bool drum = false;      // a noise: a hit, not a note
    bool struck = false;    // its voice's gate was switched on here
    bool released = false;  // its voice's gate was switched off here
    float loudness = 0.0f;  // as a listener hears the voice, 0 to 1

    bool silent() const { return voice == 0; }
};

// What a song may take in ROM with its player, as a 2600 musician budgets
// it beside a game in a 4 KiB cartridge.
inline constexpr int kTrackerSongBudget = 1024;

struct TrackerScore {
    TrackerTvMode tvMode = TrackerTvMode::Ntsc;
    double tuneFrameHz = 60.0;  // the tune's own frames a second
    // One entry per frame of the tune, both channels as long.
    std::array<std::vector<ScoreFrame>, 2> channels;
    // Module frames one pass plays, from the first row; fewer when the score
    // ends first.
    std::size_t passFrames = 0;
    // End where the song starts over instead, when found.
    bool untilLoop = false;
    // The song changes only every this many frames (a step of the include
    // at the 2600's tempo): the shortest rows that hold all it plays.
    int framesPerStep = 1;
    // Per AUDC value, the divider of its waveform (0 for none), for moving a
    // note to another distortion and naming it by its pitch.
    std::array<int, 16> divider{};
    std::string title, author, released;  // UTF-8
    std::string options;                  // the conversion's options, for the comment
    // The bytes in ROM with its player the module keeps within where that
    // loses little of the song; 0: none, the rows that keep the most.
    int budget = kTrackerSongBudget;
};

// Where the arranged song starts over, in frames of the tune.
struct SongLoop {
    std::size_t start = 0;
    std::size_t length = 0;
};

struct TrackerBuild {
    TrackerModule module;
    std::size_t offset = 0;  // tune frames before the first row
    std::size_t frames = 0;  // one pass of the module, in module frames
    double tuneFrameHz = 60.0;
    bool loopSearched = false;
    std::optional<SongLoop> loop;  // where the song starts over, when asked and found
    int tempoRows = 0;             // short rows where the tune's rows take a frame more
    int fastRows = 0;              // rows of fewer frames where the notes move faster
    std::set<int> fastSpeeds;      // the frames of those rows
    int instrumentsMerged = 0;     // sounds folded into others to fit 7
    int percussionMerged = 0;      // drum hits folded into others to fit 15
    // Where longer rows were taken to fit the score's budget: the budget,
    // and the bytes of the rows that keep more of the song; 0 otherwise.
    int budget = 0;
    int closerBytes = 0;
};

// Fails, with Remedy::FewerModuleRows, when the rows need more sequence or
// patterns than the replayer's 8-bit tables index.
Result<TrackerBuild> buildTrackerModule(const TrackerScore& score);

// The first frame from which what both channels play (sound, distortion,
// frequency, hits and strikes; not loudness) repeats one whole section to the
// score's end, heard twice in full and holding a struck note; a frame may
// come one frame early or late. The loop found earliest, and of those the
// shortest. Nothing when the song never starts over within the score.
std::optional<SongLoop> findSongLoop(const TrackerScore& score);

// TIATracker's "complete player" export: the framework (a frame loop, the
// player, the data, the vectors) in a 4 KiB cartridge at $F000, with the
// reset vectors at $FFFC. The framework adds about 73 bytes to the module's
// ROM as the Info tab counts it.
inline constexpr int kTrackerFrameworkBytes = 73;
inline constexpr int kCartridgeRoomBytes = 4096 - 4;

struct CartridgeVerdict {
    int bytes = 0;  // module, player and framework
    int left = 0;   // below the vectors; negative: that much too large
    bool fits() const { return left >= 0; }
};
CartridgeVerdict cartridgeVerdict(const TrackerModule& module);

// One sentence for a success line: patterns and speed, the ROM it takes
// beside the include's, whether it fits a cartridge and what is left for
// the game, how long a pass is on the console and how much of the tune it
// covers, where it loops, and what was merged.
std::string trackerSummary(const TrackerBuild& built);

// The same verdict alone: "fits a 4 KiB cartridge with TIATracker's player
// and framework, 2,811 bytes left for the game", with what the rows gave up
// to fit the budget, or how much too large.
std::string cartridgeText(const TrackerBuild& built);

// The include file's bytes in ROM: two tables of 1,791 steps.
inline constexpr int kIncludeRomBytes = 2 * 1791;  // checked against the song where both are known

}  // namespace corvane
