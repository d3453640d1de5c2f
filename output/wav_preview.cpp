#include "output/wav_preview.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "output/tia_audio.h"

namespace corvane {
namespace {

// The low-pass: a Kaiser-windowed sinc over 48 of the chip's output pulses,
// its half-amplitude point at 0.44 of the chip's rate (13.8 kHz) and about
// 80 dB down by its Nyquist frequency (15.7 kHz), where the chip's images
// would begin. Tabulated at 1,024 fractional positions between two pulses.
constexpr int kHalfTaps = 24;
constexpr int kTaps = 2 * kHalfTaps;
constexpr int kPhases = 1024;
constexpr double kCutoff = 0.44;
constexpr double kKaiserBeta = 8.0;

// Full volume (AUDV 15) swings between -16,000 and +16,000: about -6 dBFS,
// which leaves room for the ringing of a band-limited square wave.
constexpr double kAmplitudePerLevel = 16000.0 / 15.0;

// Samples made and handed on at a time: 32 KiB of WAV.
constexpr std::size_t kBlockFrames = 8192;

// Samples filtered side by side. Each sample's sum is still taken tap by
// tap in the kernel's order, as one chain of float adds: the lanes are
// samples and channels, never parts of one sum, so every sample comes out
// exactly as a filter of one sample at a time makes it.
constexpr std::size_t kLanes = 8;

constexpr std::size_t kWavHeaderSize = 44;

double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// kPhases + 1 rows of kTaps weights; row p is for a position p / kPhases of
// the way from one pulse to the next, and each row sums to 1. Each weight is
// there twice, beside itself, to meet a left and a right level at once.
std::vector<float> resamplingKernel() {
    std::vector<float> kernel(static_cast<std::size_t>((kPhases + 1) * kTaps) * kPreviewChannels);
    const double windowScale = besselI0(kKaiserBeta);
    for (int p = 0; p <= kPhases; ++p) {
        std::vector<double> row(kTaps);
        double sum = 0.0;
        for (int j = 0; j < kTaps; ++j) {
            const double d = static_cast<double>(p) / kPhases + (kHalfTaps - 1) - j;
            const double x = 2.0 * kCutoff * d;
            const double sinc =
                x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double r = d / kHalfTaps;
            const double window =
                std::abs(r) >= 1.0 ? 0.0
                                   : besselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / windowScale;
            row[static_cast<std::size_t>(j)] = sinc * window;
            sum += sinc * window;
        }
        for (int j = 0; j < kTaps; ++j) {
            const auto weight = static_cast<float>(row[static_cast<std::size_t>(j)] / sum);
            // Once for each channel, as the levels lie.
            for (std::size_t c = 0; c < kPreviewChannels; ++c) {
                kernel[static_cast<std::size_t>(p * kTaps + j) * kPreviewChannels + c] = weight;
            }
        }
    }
    return kernel;
}

// Four floats the compiler keeps in one vector register.
using Quad = float __attribute__((vector_size(16)));

inline Quad quadAt(const float* at) {
    Quad q;
    std::memcpy(&q, at, sizeof q);
    return q;
}

// A position's whole part. Positions are far below 2^63, so the signed
// conversion, one instruction, gives what the unsigned one would.
inline std::size_t truncated(double position) {
    return static_cast<std::size_t>(static_cast<std::int64_t>(position));
}

// An index as a position, by the same one-instruction signed conversion.
inline double real(std::size_t index) {
    return static_cast<double>(static_cast<std::int64_t>(index));
}

// lround() in line: half away from zero. What is left after the whole
// part is exact in a double (the two are less than 1 apart), so the test
// for one half is too, and the sample is the one lround() gives.
inline std::int16_t rounded(float sum) {
    const double scaled = static_cast<double>(sum) * kAmplitudePerLevel;
    const double clamped = std::clamp(scaled, -32768.0, 32767.0);
    const auto whole = static_cast<int>(clamped);
    const double rest = clamped - static_cast<double>(whole);
    return static_cast<std::int16_t>(whole + (rest >= 0.5) - (rest <= -0.5));
}

// The render of one source, a block at a time. The chip's output levels
// (-AUDV to +AUDV per pulse) are kept only for the pulses the current
// block's filter reaches, both channels side by side: level index i is pulse
// i - kHalfTaps, so the first kHalfTaps are the silence the filter runs in
// from.
class SoundRender {
  public:
    explicit SoundRender(const TiaFrameSource& source)
        : source_(source),
          pulsesPerSample_(kTiaAudioClockHz / kPreviewSampleRate),
          pulsesPerFrame_(kTiaAudioClockHz / source.frameRateHz) {
        const double seconds = static_cast<double>(source.frames) / source.frameRateHz;
        frames_ = static_cast<std::size_t>(std::llround(seconds * kPreviewSampleRate));
        pulses_ = static_cast<std::size_t>(std::ceil(frames_ * pulsesPerSample_)) + 1;
        levels_.assign(kHalfTaps * kPreviewChannels, 0.0f);
    }

    std::size_t sampleFrames() const { return frames_; }

    // The next block of samples, both channels; empty after the last.
    std::span<const std::int16_t> nextBlock() {
        static const std::vector<float> kernel = resamplingKernel();
        const std::size_t first = nextSample_;
        if (first >= frames_) return {};
        if (first > 0) dropLevelsBefore(whole(first) + 1);
        const std::size_t end = std::min(frames_, first + kBlockFrames);
        makeLevels(whole(end - 1) + 1 + kTaps);
        block_.resize((end - first) * kPreviewChannels);
        for (std::size_t m = first; m < end; m += kLanes) {
            filterSamples(kernel, m, std::min(kLanes, end - m),
                          block_.data() + (m - first) * kPreviewChannels);
        }
        nextSample_ = end;
        return block_;
    }

    // What the levels and the block take, reserved or in use.
    std::size_t heldBytes() const {
        return levels_.capacity() * sizeof(float) + block_.capacity() * sizeof(std::int16_t);
    }

  private:
    // The pulse sample m starts from.
    std::size_t whole(std::size_t m) const { return truncated(real(m) * pulsesPerSample_); }

    // The console frame pulse n falls in.
    std::size_t frameOf(std::size_t n) const { return truncated(real(n) / pulsesPerFrame_); }

    // Samples m to m + count - 1 (count at most kLanes), both channels, into
    // `out`. A lane past `count` repeats the last sample and is not kept.
    void filterSamples(const std::vector<float>& kernel, std::size_t m, std::size_t count,
                       std::int16_t* out) const {
        const float* weights[kLanes];
        const float* levels[kLanes];
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            const double position = real(m + std::min(lane, count - 1)) * pulsesPerSample_;
            const std::size_t at = truncated(position);
            const double phase = (position - real(at)) * kPhases;
            weights[lane] = kernel.data() + truncated(phase + 0.5) * kTaps * kPreviewChannels;
            levels[lane] = levels_.data() + (at + 1 - base_) * kPreviewChannels;
        }
        // The sums of two samples, left and right, share a vector. Two taps
        // at a time: a sample's weights and levels for taps j and j + 1 come
        // in one load each (the weights doubled to meet both channels), and
        // their products are added to its sums one tap after the other.
        Quad sums[kLanes / 2] = {};
        for (std::size_t at = 0; at < kTaps * kPreviewChannels; at += 2 * kPreviewChannels) {
#pragma GCC unroll 4
            for (std::size_t pair = 0; pair < kLanes / 2; ++pair) {
                const Quad first = quadAt(weights[2 * pair] + at) * quadAt(levels[2 * pair] + at);
                const Quad second =
                    quadAt(weights[2 * pair + 1] + at) * quadAt(levels[2 * pair + 1] + at);
                sums[pair] += __builtin_shufflevector(first, second, 0, 1, 4, 5);
                sums[pair] += __builtin_shufflevector(first, second, 2, 3, 6, 7);
            }
        }
        std::int16_t samples[kLanes * kPreviewChannels];
        for (std::size_t i = 0; i < kLanes * kPreviewChannels; ++i) {
            samples[i] = rounded(sums[i / 4][i % 4]);
        }
        // A whole group is one fixed-size copy, in line; only a block's last
        // group may be shorter.
        if (count == kLanes) {
            std::memcpy(out, samples, sizeof samples);
        } else {
            std::copy_n(samples, count * kPreviewChannels, out);
        }
    }

    // The first pulse of the frame after `frame`: found from its estimate by
    // the very division frameOf() makes, so each frame starts on the pulse
    // that division puts it on.
    std::size_t firstPulseAfter(std::size_t frame) const {
        std::size_t n = truncated(real(frame + 1) * pulsesPerFrame_);
        while (n > 0 && frameOf(n - 1) > frame) --n;
        while (frameOf(n) <= frame) ++n;
        return n;
    }

    // Runs the chip until the levels reach index `end` (exclusive). Past the
    // last console frame, or past the pulses the samples need, it is silent.
    void makeLevels(std::size_t end) {
        const std::size_t have = base_ + levels_.size() / kPreviewChannels;
        if (end <= have) return;
        levels_.resize((end - base_) * kPreviewChannels, 0.0f);
        for (std::size_t i = have; i < end && !silent_;) {
            const std::size_t n = i - kHalfTaps;
            if (n == nextFrameStart_) startFrame();
            if (n >= pulses_) silent_ = true;
            if (silent_) break;
            // The registers hold until the next frame: the channels run on
            // their own, kept in registers of the host.
            const std::size_t stop =
                std::min({end, nextFrameStart_ + kHalfTaps, pulses_ + kHalfTaps});
            TiaAudioChannel left = tia_[0], right = tia_[1];
            const int leftVolume = left.registers().audv, rightVolume = right.registers().audv;
            float* out = levels_.data() + (i - base_) * kPreviewChannels;
            for (; i < stop; ++i, out += kPreviewChannels) {
                out[0] = static_cast<float>(2 * left.tick() - leftVolume);
                out[1] = static_cast<float>(2 * right.tick() - rightVolume);
            }
            tia_[0] = left;
            tia_[1] = right;
        }
    }

    // The player writes the next frame's registers; the counters run on. A
    // console frame lasts hundreds of pulses, so no frame starts on the
    // pulse of the one before.
    void startFrame() {
        if (nextFrame_ >= source_.frames) {
            silent_ = true;
            return;
        }
        const std::array<TiaVoice, 2> set = source_.registers(nextFrame_);
        for (std::size_t c = 0; c < kPreviewChannels; ++c) tia_[c].setRegisters(set[c]);
        nextFrameStart_ = firstPulseAfter(nextFrame_);
        ++nextFrame_;
    }

    void dropLevelsBefore(std::size_t index) {
        levels_.erase(levels_.begin(), levels_.begin() + static_cast<std::ptrdiff_t>(
                                                             (index - base_) * kPreviewChannels));
        base_ = index;
    }

    const TiaFrameSource& source_;
    const double pulsesPerSample_;
    const double pulsesPerFrame_;
    std::size_t frames_ = 0;           // sample frames
    std::size_t pulses_ = 0;           // chip pulses the samples reach
    std::size_t nextSample_ = 0;       // the first sample frame of the next block
    std::vector<std::int16_t> block_;  // the block handed on last
    std::array<TiaAudioChannel, kPreviewChannels> tia_;
    std::vector<float> levels_;  // left and right of each level index from base_ on
    std::size_t base_ = 0;
    // The console frame whose registers come next and the pulse it starts
    // on; silent once the frames or the pulses have run out.
    std::size_t nextFrame_ = 0;
    std::size_t nextFrameStart_ = 0;
    bool silent_ = false;
};

void putLittleEndian(char* out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The canonical RIFF header of 16-bit PCM: "RIFF", the size of what
// follows, "WAVE", a 16-byte "fmt " chunk, and the "data" chunk's size.
std::array<char, kWavHeaderSize> wavHeader(std::size_t sampleFrames) {
    constexpr int kBytesPerSample = 2;
    constexpr int kBlockAlign = kPreviewChannels * kBytesPerSample;
    const auto dataSize = static_cast<std::uint32_t>(sampleFrames * kBlockAlign);
    std::array<char, kWavHeaderSize> h{};
    std::memcpy(h.data(), "RIFF", 4);
    putLittleEndian(h.data() + 4, static_cast<std::uint32_t>(kWavHeaderSize - 8) + dataSize, 4);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    putLittleEndian(h.data() + 16, 16, 4);  // the fmt chunk's size
    putLittleEndian(h.data() + 20, 1, 2);   // PCM
    putLittleEndian(h.data() + 22, kPreviewChannels, 2);
    putLittleEndian(h.data() + 24, kPreviewSampleRate, 4);
    putLittleEndian(h.data() + 28, kPreviewSampleRate * kBlockAlign, 4);  // bytes a second
    putLittleEndian(h.data() + 32, kBlockAlign, 2);
    putLittleEndian(h.data() + 34, 8 * kBytesPerSample, 2);
    std::memcpy(h.data() + 36, "data", 4);
    putLittleEndian(h.data() + 40, dataSize, 4);
    return h;
}

std::size_t sampleFramesOf(const TiaFrameSource& source) {
    const double seconds = static_cast<double>(source.frames) / source.frameRateHz;
    return static_cast<std::size_t>(std::llround(seconds * kPreviewSampleRate));
}

std::vector<std::int16_t> renderWhole(const TiaFrameSource& source) {
    std::vector<std::int16_t> out;
    out.reserve(sampleFramesOf(source) * kPreviewChannels);
    (void)renderTiaSound(source, [&out](std::span<const std::int16_t> block) {
        out.insert(out.end(), block.begin(), block.end());
        return success();
    });
    return out;
}

Result<std::string> wavWhole(const TiaFrameSource& source) {
    std::string bytes;
    bytes.reserve(kWavHeaderSize + sampleFramesOf(source) * kPreviewChannels * 2);
    Status made = streamTiaWav(source, [&bytes](std::string_view block) {
        bytes += block;
        return success();
    });
    if (!made) return made.error();
    return bytes;
}

TiaFrameSource framesInMemory(const TiaFrames& frames, double frameRateHz) {
    return {frames.size(), frameRateHz, [&frames](std::size_t frame) { return frames[frame]; }};
}

}  // namespace

std::size_t previewFrameCount(ResolutionMask mask) {
    const double seconds = kChannelSteps * (mask + 1) / kNtscFrameRateHz;
    return static_cast<std::size_t>(std::llround(seconds * kPreviewSampleRate));
}

TiaFrameSource songFrames(const Song& song) {
    // One pair of registers per step; a step past the end of a short
    // channel is silent.
    TiaFrames steps(static_cast<std::size_t>(kChannelSteps));
    for (std::size_t step = 0; step < steps.size(); ++step) {
        for (std::size_t channel = 0; channel < 2; ++channel) {
            const auto& samples = song.channels[channel];
            steps[step][channel] = tiaVoice(step < samples.size() ? samples[step].toneIndex : 0);
        }
    }
    const std::size_t framesPerStep = static_cast<std::size_t>(song.mask) + 1;
    return {steps.size() * framesPerStep, kNtscFrameRateHz,
            [steps = std::move(steps), framesPerStep](std::size_t frame) {
                return steps[frame / framesPerStep];
            }};
}

// The source goes first: the render reads it for as long as it lives.
struct TiaSoundStream::Render {
    explicit Render(TiaFrameSource played) : source(std::move(played)), render(source) {}
    TiaFrameSource source;
    SoundRender render;
};

TiaSoundStream::TiaSoundStream(TiaFrameSource source)
    : render_(std::make_unique<Render>(std::move(source))) {}

TiaSoundStream::~TiaSoundStream() = default;

std::size_t TiaSoundStream::sampleFrames() const { return render_->render.sampleFrames(); }

std::span<const std::int16_t> TiaSoundStream::nextBlock() { return render_->render.nextBlock(); }

std::size_t TiaSoundStream::heldBytes() const { return render_->render.heldBytes(); }

Status renderTiaSound(const TiaFrameSource& source, const SampleSink& sink) {
    SoundRender render(source);
    for (std::span<const std::int16_t> block = render.nextBlock(); !block.empty();
         block = render.nextBlock()) {
        if (Status taken = sink(block); !taken) return taken;
    }
    return success();
}

Status streamTiaWav(const TiaFrameSource& source, const ByteSink& sink) {
    const std::array<char, kWavHeaderSize> header = wavHeader(sampleFramesOf(source));
    if (Status taken = sink(std::string_view(header.data(), header.size())); !taken) return taken;
    std::vector<char> bytes;
    return renderTiaSound(source, [&](std::span<const std::int16_t> samples) {
        bytes.resize(samples.size() * 2);
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(bytes.data(), samples.data(), bytes.size());
        } else {
            for (std::size_t i = 0; i < samples.size(); ++i) {
                putLittleEndian(bytes.data() + 2 * i, static_cast<std::uint16_t>(samples[i]), 2);
            }
        }
        return sink(std::string_view(bytes.data(), bytes.size()));
    });
}

std::vector<std::int16_t> renderPreview(const Song& song) { return renderWhole(songFrames(song)); }

Result<std::string> previewWav(const Song& song) { return wavWhole(songFrames(song)); }

std::vector<std::int16_t> renderTiaFrames(const TiaFrames& frames, double frameRateHz) {
    return renderWhole(framesInMemory(frames, frameRateHz));
}

Result<std::string> tiaFramesWav(const TiaFrames& frames, double frameRateHz) {
    return wavWhole(framesInMemory(frames, frameRateHz));
}

}  // namespace corvane
