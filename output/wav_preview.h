// A WAV preview of how an NTSC Atari 2600 plays a converted song.
//
// Both TIA channels are emulated pulse by pulse (tia_audio.h) with the
// registers the player sets: one table step every mask + 1 frames at
// 59.94 frames a second, 1,791 steps, channel 1 on the left and channel 2 on
// the right. The chip's 31,399.5 Hz output is resampled to 44,100 Hz through
// a windowed-sinc low-pass below the chip's own Nyquist frequency, so high
// tones keep their pitch instead of folding back as noise. Each level is
// heard centred on half its volume, as through the TV's AC-coupled input.
//
// The sound is made in blocks of a few thousand samples and handed on as it
// is made, so a preview of any length needs a few hundred kilobytes: the
// registers come from a `TiaFrameSource`, one console frame at a time (the
// song's steps, or the tracker replayer's frames), and the samples or the
// WAV's bytes go to a sink, or a sound device pulls the samples at its own
// pace from a `TiaSoundStream`.
//
//   Status written = streamTiaWav(songFrames(song), [&](std::string_view b) { ... });
//   TiaSoundStream sound(songFrames(song));
//   for (auto block = sound.nextBlock(); !block.empty(); block = sound.nextBlock()) { ... }
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "conversion/song.h"
#include "output/byte_sink.h"
#include "output/tia_voice.h"

namespace corvane {

inline constexpr double kNtscFrameRateHz = 59.94;
inline constexpr int kPreviewSampleRate = 44100;
inline constexpr int kPreviewChannels = 2;

// Sample frames (one left and one right sample each) of the song at `mask`:
// 1,791 x (mask + 1) console frames, rounded to the nearest sample.
std::size_t previewFrameCount(ResolutionMask mask);

// What a player sets the two channels' AUDC, AUDF and AUDV to, one console
// frame after another at `frameRateHz`: what the include's player and the
// tracker's replayer (tracker_player.h) both come down to. `registers` is
// asked for the frames in order, 0 to frames - 1, each once.
struct TiaFrameSource {
    std::size_t frames = 0;
    double frameRateHz = kNtscFrameRateHz;
    std::function<std::array<TiaVoice, 2>(std::size_t frame)> registers;
};

// The include's player: a step's tone on each of its mask + 1 frames. The
// source keeps its own copy of the song's tones.
TiaFrameSource songFrames(const Song& song);

// Takes the next block of interleaved 16-bit samples, left first; a failure
// stops the render and is its result.
using SampleSink = std::function<Status(std::span<const std::int16_t> samples)>;

// Renders the source's sound block by block into `sink`.
Status renderTiaSound(const TiaFrameSource& source, const SampleSink& sink);

// The same sound made as a reader asks for it, for one that takes it at its
// own pace (a sound device): block after block, the very blocks
// renderTiaSound() hands its sink. It holds the source, the block it handed
// on last and the chip's levels the next one needs, whatever the length.
class TiaSoundStream {
  public:
    explicit TiaSoundStream(TiaFrameSource source);
    ~TiaSoundStream();
    TiaSoundStream(const TiaSoundStream&) = delete;
    TiaSoundStream& operator=(const TiaSoundStream&) = delete;

    // Sample frames in all, as the WAV's header counts them.
    std::size_t sampleFrames() const;
    // The next block of interleaved 16-bit samples, left first, valid until
    // the next call; empty once all of them have been made.
    std::span<const std::int16_t> nextBlock();
    // The bytes the render keeps for its block and levels, in use or not.
    std::size_t heldBytes() const;

  private:
    struct Render;
    std::unique_ptr<Render> render_;
};

// The sound as the bytes of a 16-bit stereo WAV file: the 44-byte RIFF
// header (PCM, 44,100 Hz, the sizes filled in), then the samples block by
// block, little-endian.
Status streamTiaWav(const TiaFrameSource& source, const ByteSink& sink);

// The preview as interleaved 16-bit samples, left first, all at once.
std::vector<std::int16_t> renderPreview(const Song& song);

// The preview's WAV file, all at once.
Result<std::string> previewWav(const Song& song);

// The sound of frames held in memory, all at once.
using TiaFrames = std::vector<std::array<TiaVoice, 2>>;
std::vector<std::int16_t> renderTiaFrames(const TiaFrames& frames, double frameRateHz);
Result<std::string> tiaFramesWav(const TiaFrames& frames, double frameRateHz);

}  // namespace corvane
