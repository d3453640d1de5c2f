// The run's tracker stage: the arranged song, over the module's length, as
// the TIATracker module (tracker/tracker_build.h) hears it, built once.
//
// Layering: tracker/ knows nothing of the conversion; this stage, part of the
// conversion, reads the heard song and the tempo's step frames (tempo.h)
// and hands the tracker a TrackerScore, so the module's notes, gates and
// loudness all come from the same frames. A module frame is a frame of the
// tune: at the 2600's tempo an `ntsc` module (a PAL tune plays 1.2 times
// fast, as in the include), at the tune's own tempo a `pal` module for a PAL
// tune.
#pragma once

#include <cstddef>

#include "common/result.h"
#include "conversion/heard_voices.h"
#include "conversion/song.h"
#include "conversion/tempo.h"
#include "emulation/psid_header.h"
#include "emulation/sid_trace.h"
#include "tracker/tracker_build.h"

namespace corvane {

struct Arrangement;

// The module's TV standard for a tune of `clock` at `tempo`.
TrackerTvMode trackerTvMode(const Tempo& tempo, const SidClock& clock);

struct TrackerAsk {
    TrackerTvMode tvMode = TrackerTvMode::Ntsc;
    std::size_t passFrames = 0;  // module frames of one pass
    int framesPerStep = 1;       // every step this many frames (the 2600's tempo), or 1
    bool untilLoop = false;
    int budget = kTrackerSongBudget;  // bytes with the player; 0: none
    std::string options;              // the conversion's options in words, for the comment
    // What would make the rows fit where they do not: whether a coarser
    // resolution and the audible arrangement are still to be asked for.
    bool coarserPossible = true;
    bool audiblePossible = true;
};

// The song, whose steps hold `steps`' frames of `trace`, heard as `heard`.
TrackerScore trackerScore(const Song& song, const StepFrames& steps, const SidTrace& trace,
                          const HeardTrace& heard, const TrackerAsk& ask);

// What would give a module fewer rows, of what the ask has not already
// taken: a shorter length always, a coarser resolution below 1:16, the
// audible arrangement's longer rows when another was asked for.
Remedy fewerRowsRemedy(const TrackerAsk& ask);

// The module of that score. A module too large for the replayer's tables
// fails with the remedies the ask still leaves.
Result<TrackerBuild> trackerStage(const Song& song, const StepFrames& steps, const SidTrace& trace,
                                  const HeardTrace& heard, const TrackerAsk& ask);

}  // namespace corvane
