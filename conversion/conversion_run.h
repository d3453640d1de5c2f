// A whole conversion, stage by stage:
//
//   machine -> SidTrace -> arrangement -> Song -> outputs
//
// A machine (emulation/minimal_machine.h, or the full C64) runs the tune and
// records the SID registers of every frame; an arrangement (arrangement.h)
// decides, step by step, which tone each TIA channel plays; the outputs
// (output/) are made from the Conversion: the include, the CSV, the WAV
// and the cartridge from its Song, the tracker outputs from the module the
// run built from that song. The shortest use:
//
//   MinimalMachine machine;
//   const TiaSoundTable sounds;
//   Result<Conversion> done = runConversion({"tune.sid", 1, 0}, machine, sounds);
//   if (done) writeFilesAtomically({{"tsmsong.h", songIncludeText(done.value().song)}});
//
// The request picks the arrangement (`rotate` unless asked), the
// transposition (none unless asked; `automatic` searches for the best key)
// and the tempo (the 2600's unless asked; tempo.h). The machine is asked for
// the frames the tempo's steps hold. A request that asks for the TIATracker
// module adds a stage after the arrangement (tracker_stage.h): the song over
// the module's length, built into the module once, which the Conversion
// holds; a run without it does none of that work.
// The run only computes: it returns the song, how well it fits what a
// listener hears, and its warnings (or an error), and writes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "conversion/arrangement.h"
#include "conversion/song.h"
#include "conversion/song_fit.h"
#include "conversion/tempo.h"
#include "conversion/tia_sound_table.h"
#include "conversion/transposition.h"
#include "emulation/psid_header.h"
#include "emulation/sid_trace.h"
#include "emulation/tune_file.h"
#include "tracker/tracker_build.h"

namespace corvane {

// How long one pass of the tracker module plays on the console it is for;
// the include keeps its 1,791 steps whatever this says.
inline constexpr double kShortestSongSeconds = 1.0;
inline constexpr double kLongestSongSeconds = 600.0;
struct SongLength {
    double seconds = 0.0;    // up to 600; 0: what the include's 1,791 steps hold
    bool untilLoop = false;  // to where the song starts over, looked for in 600 seconds
};

// The length as a musician types it: seconds from 1 to 600, decimals
// allowed ("120", "90.5"), or "loop". Nothing for any other text.
std::optional<SongLength> parseSongLength(std::string_view text);

// "1:4" for mask 3: one sample every mask + 1 frames.
std::string resolutionName(ResolutionMask mask);

// The most bytes the module may take in ROM with its player before it
// takes longer rows that lose a little of the song (tracker_build.h).
inline constexpr int kSmallestModuleBudget = 256;
inline constexpr int kLargestModuleBudget = 4096;

// The budget as a musician types it: bytes from 256 to 4,096, or "none"
// (0: the rows that keep the most of the song, whatever they take).
// Nothing for any other text.
std::optional<int> parseModuleBudget(std::string_view text);

struct ConversionRequest {
    std::string path;
    int subtune = 1;
    ResolutionMask mask = 0;
    const Arrangement* arrangement = &kRotate;  // a row of kArrangements
    Transposition transposition{};
    SongLength length{};
    const Tempo* tempo = &kTempo2600;       // a row of kTempos
    bool module = false;                    // build the TIATracker module too
    int moduleBudget = kTrackerSongBudget;  // 0: none
};

struct Conversion {
    PsidHeader header;  // the tune's own description of itself
    int subtune = 1;
    Song song;
    // The shift the song was made with: the requested one, or the one the
    // automatic search chose.
    double semitones = 0.0;
    SongFit fit;
    // The frames the machine recorded: play calls on the minimal machine,
    // video frames on the full C64.
    std::uint64_t frames = 0;
    // What the run did that may make the song differ from what a real C64
    // plays, one sentence each. The song stands as computed.
    std::vector<Warning> warnings;
    // The machine chosen for the tune, and why, where one was chosen.
    PlayedOn playedOn;
    // The TIATracker module, when the request asked for it: the song as long
    // as the request's length asks (by default what the include holds).
    std::optional<TrackerBuild> module;
};

// The frames a trace needs for a song at `mask` at the 2600's tempo (tempo.h).
inline std::size_t framesFor(ResolutionMask mask) {
    return kTempo2600.steps(mask, kPalClock).frames();
}

// Reads the tune from `request.path`.
Result<Conversion> runConversion(const ConversionRequest& request, TuneMachine& machine,
                                 const TiaSoundTable& sounds);

// The same from bytes already in memory; `request.path` is not read.
Result<Conversion> runConversion(const TuneFile& tune, const ConversionRequest& request,
                                 TuneMachine& machine, const TiaSoundTable& sounds);

}  // namespace corvane
