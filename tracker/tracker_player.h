// TIATracker's replayer, frame by frame: what a module sets the TIA's AUDC,
// AUDF and AUDV to on each TV frame, as the tracker plays it.
//
// Each frame a countdown runs down; when it passes 0 both channels move to
// their next row (following a sequence entry's goto after its pattern's last
// row), parse it, and the countdown restarts from the row's speed: oddspeed
// on a pattern's first, third... row, evenspeed on the others, read from
// channel 0's pattern. A melodic note plays its envelope, looping the
// sustain until a pause sends it into its release; a percussion plays its
// frames once. A percussion with overlay fetches the next row as soon as it
// ends, and a melodic note there starts at once in its sustain phase. The
// song ends after the last entry without a goto: that frame keeps the
// registers, and every later frame is silent.
//
// The tracker stops on a pause or slide that follows no melodic note (the
// console's replayer does something undefined there); the player stops too
// and says where. The frames differ from the console's only where the
// console's are silent anyway (see the format's notes), and at the end of a
// song without a goto.
//
//   TrackerPlayback played = playTrackerModule(module, 2160);
//   played.frames[f][channel].audv ...
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "tracker/tracker_module.h"

namespace corvane {

// What one TIA channel's registers hold in a frame.
struct TrackerVoice {
    std::uint8_t audc = 0;
    std::uint8_t audf = 0;
    std::uint8_t audv = 0;

    friend bool operator==(const TrackerVoice&, const TrackerVoice&) = default;
};

struct TrackerPlayback {
    std::vector<std::array<TrackerVoice, 2>> frames;
    bool ended = false;  // the song reached its end within the frames
};

// Plays `frames` frames. Fails, naming the channel, sequence entry and row,
// where the tracker would stop.
Result<TrackerPlayback> playTrackerModule(const TrackerModule& module, std::size_t frames);

// The TV frames a second the module is played at: 50 for pal, 59.94 for ntsc.
inline constexpr double kTrackerPalHz = 50.0;
inline constexpr double kTrackerNtscHz = 59.94;
double trackerFrameRateHz(TrackerTvMode mode);
double trackerFrameRateHz(const TrackerModule& module);

}  // namespace corvane
