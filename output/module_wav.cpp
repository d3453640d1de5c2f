/*
 * Replays a tracker module for the requested number of frames, copies the registers of voices 0
 * and 1 into the TIA's form, and renders them as a WAV; a replay error is returned before any
 * sound is made.
 */
#include "output/module_wav.h"

namespace corvane {

TiaFrames tiaFramesOf(const TrackerPlayback& played) {
    TiaFrames tia;
    tia.reserve(played.frames.size());
    for (const auto& frame : played.frames) {
        tia.push_back({TiaVoice{frame[0].audc, frame[0].audf, frame[0].audv},
                       TiaVoice{frame[1].audc, frame[1].audf, frame[1].audv}});
    }
    return tia;
}

Result<std::string> trackerModuleWav(const TrackerModule& module, std::size_t frames) {
    Result<TrackerPlayback> played = playTrackerModule(module, frames);
    if (!played) return played.error();
    return tiaFramesWav(tiaFramesOf(played.value()), trackerFrameRateHz(module));
}

}  // namespace corvane
