// A WAV preview of how an NTSC Atari 2600 plays a converted song.
//
// Both TIA channels are emulated pulse by pulse (tia_audio.h) with the
// registers the player sets: one table step every mask + 1 frames at
// 59.94 frames a second, 1,791 steps, channel 1 on the left and channel 2 on
// the right. The chip's 31,399.5 Hz output is resampled to 44,100 Hz through
// a windowed-sinc low-pass below the chip's own Nyquist frequency, so high
// tones keep their pitch instead of folding back as noise. Each level is
// heard centred on half its volume, as through the TV's AC-coupled input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "conversion/song.h"
#include "output/tia_voice.h"

namespace corvane {

inline constexpr double kNtscFrameRateHz = 59.94;
inline constexpr int kPreviewSampleRate = 44100;
inline constexpr int kPreviewChannels = 2;

// Sample frames (one left and one right sample each) of the song at `mask`:
// 1,791 x (mask + 1) console frames, rounded to the nearest sample.
std::size_t previewFrameCount(ResolutionMask mask);

// The preview as interleaved 16-bit samples, left first.
std::vector<std::int16_t> renderPreview(const Song& song);

// The preview as the bytes of a 16-bit stereo WAV file, made by libsndfile.
Result<std::string> previewWav(const Song& song);

// The same sound from the registers a player sets, one pair per console
// frame at `frameRateHz`: what the include's player and the tracker's
// replayer (tracker_player.h) both come down to.
using TiaFrames = std::vector<std::array<TiaVoice, 2>>;
std::vector<std::int16_t> renderTiaFrames(const TiaFrames& frames, double frameRateHz);
Result<std::string> tiaFramesWav(const TiaFrames& frames, double frameRateHz);

}  // namespace corvane
