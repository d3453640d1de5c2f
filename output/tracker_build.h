// A converted song as a TIATracker module (tracker_module.h), so a 2600
// musician can edit it in the tracker and export it with its replayer.
//
// Made from the song over the length asked for and the trace it came from
// (conversion_run.h's LongerSong), at the 2600's tempo: one module frame is
// one frame of the tune, a step lasting mask + 1 of them as in the include,
// and the module is `ntsc`. (A PAL module playing at the tune's own speed
// waits for a tempo choice in the conversion.) In named steps:
//
// - Frames: per channel and frame, what the song plays (tone, SID voice,
//   drum or note), where a note is struck (a gate switched on, another voice
//   or distortion taking the channel) and released (the gate switched off,
//   or the channel falling silent), and how loud the listener hears it.
// - Speed: frames per row (odd rows, even rows) chosen so that the note
//   starts fall on rows; every event goes to its nearest row.
// - Rows: a struck note is an instrument note, a drum hit a percussion, a
//   release a pause, a pitch moving by a few AUDF steps within one note a
//   slide, and everything else a hold.
// - Instruments: one per distortion and SID envelope (attack/decay and
//   sustain/release registers), its volume envelope fitted to the loudness
//   heard on its notes: the attack and decay frames, the sustain level, the
//   release frames. The loudest moment of the tune is AUDV 15. More than 7
//   are merged, closest envelopes first; a note moved to another distortion
//   takes its nearest frequency there. Percussion: one per distinct drum
//   hit (its AUDC, AUDF and AUDV frames), merged to 15 likewise.
// - Patterns: both channels cut at the same rows into patterns of the
//   length that stores the module in the fewest bytes; a pattern that
//   repeats is stored once. The sequence's last entry goes back to its first
//   (or, for a tune that loops, to where the loop begins), so the replayer
//   never runs off the end.
//
//   Result<TrackerBuild> built = buildTrackerModule(conversion);
//   std::string file = trackerModuleJson(built.value().module);
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "common/result.h"
#include "conversion/conversion_run.h"
#include "conversion/trace_loop.h"
#include "emulation/psid_header.h"
#include "output/tracker_module.h"

namespace corvane {

struct TrackerRequest {
    // Tune frames the module covers, from the start (whole steps of the song).
    std::size_t frames = 0;
    // End at the tune's loop instead, going back to it; `frames` stands when
    // no loop is found.
    bool loop = false;
    // The conversion's options in words, for the module's comment.
    std::string options;
};

struct TrackerBuild {
    TrackerModule module;
    std::size_t frames = 0;  // one pass of the module, in frames
    bool loopSearched = false;
    std::optional<TraceLoop> loop;  // where the tune starts over, when asked and found
    int instrumentsMerged = 0;      // melodic sounds folded into others to fit 7
    int percussionMerged = 0;       // drum hits folded into others to fit 15
};

Result<TrackerBuild> buildTrackerModule(const LongerSong& source, const PsidHeader& header,
                                        const TrackerRequest& request);

// The module of a whole conversion: its longer song, over the length and to
// the loop it asked for, its options in the comment.
Result<TrackerBuild> buildTrackerModule(const Conversion& conversion);

// One sentence for a success line: patterns, the ROM it takes beside the
// include's, how long a pass is on the console and where it loops, and what
// was merged.
std::string trackerSummary(const TrackerBuild& built);

// The include file's bytes in ROM: two tables of 1,791 steps.
inline constexpr int kIncludeRomBytes = 2 * kChannelSteps;

}  // namespace corvane
