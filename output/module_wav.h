// The TIATracker module's WAV: its replayer's frames (tracker/
// tracker_player.h) through the TIA's sound, as the preview plays the
// include (wav_preview.h), at the module's TV frame rate.
//
//   Result<std::string> wav = trackerModuleWav(built.module, built.frames);
#pragma once

#include <cstddef>
#include <string>

#include "common/result.h"
#include "output/wav_preview.h"
#include "tracker/tracker_module.h"
#include "tracker/tracker_player.h"

namespace corvane {

// The replayer's registers as the TIA's sound takes them.
TiaFrames tiaFramesOf(const TrackerPlayback& played);

Result<std::string> trackerModuleWav(const TrackerModule& module, std::size_t frames);

}  // namespace corvane
