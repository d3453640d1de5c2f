#include "output/wav_preview.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "output/tia_audio.h"
#include "output/tia_voice.h"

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

double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// kPhases + 1 rows of kTaps weights; row p is for a position p / kPhases of
// the way from one pulse to the next, and each row sums to 1.
std::vector<float> resamplingKernel() {
    std::vector<float> kernel(static_cast<std::size_t>((kPhases + 1) * kTaps));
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
                std::abs(r) >= 1.0
                    ? 0.0
                    : besselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / besselI0(kKaiserBeta);
            row[static_cast<std::size_t>(j)] = sinc * window;
            sum += sinc * window;
        }
        for (int j = 0; j < kTaps; ++j) {
            kernel[static_cast<std::size_t>(p * kTaps + j)] =
                static_cast<float>(row[static_cast<std::size_t>(j)] / sum);
        }
    }
    return kernel;
}

int toneAt(const std::vector<SongStep>& samples, int step) {
    const auto index = static_cast<std::size_t>(step);
    return index < samples.size() ? samples[index].toneIndex : 0;
}

// libsndfile writes the WAV through these into memory, seeking back at the
// end to fill in the header's sizes.
struct MemoryFile {
    std::string bytes;
    sf_count_t position = 0;
};

sf_count_t memoryLength(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_CUR   ? file->position
                            : whence == SEEK_END ? static_cast<sf_count_t>(file->bytes.size())
                                                 : 0;
    if (base + offset < 0) return -1;
    file->position = base + offset;
    return file->position;
}

sf_count_t memoryRead(void* destination, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(file->bytes.size());
    const sf_count_t available = std::clamp<sf_count_t>(size - file->position, 0, count);
    std::memcpy(destination, file->bytes.data() + file->position,
                static_cast<std::size_t>(available));
    file->position += available;
    return available;
}

sf_count_t memoryWrite(const void* source, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const auto end = static_cast<std::size_t>(file->position + count);
    if (end > file->bytes.size()) file->bytes.resize(end);
    std::memcpy(file->bytes.data() + file->position, source, static_cast<std::size_t>(count));
    file->position += count;
    return count;
}

sf_count_t memoryTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

}  // namespace

std::size_t previewFrameCount(ResolutionMask mask) {
    const double seconds = kChannelSteps * (mask + 1) / kNtscFrameRateHz;
    return static_cast<std::size_t>(std::llround(seconds * kPreviewSampleRate));
}

std::vector<std::int16_t> renderTiaFrames(const TiaFrames& registers, double frameRateHz) {
    const std::size_t consoleFrames = registers.size();
    const double seconds = static_cast<double>(consoleFrames) / frameRateHz;
    const auto frames = static_cast<std::size_t>(std::llround(seconds * kPreviewSampleRate));
    const double pulsesPerSample = kTiaAudioClockHz / kPreviewSampleRate;
    const double pulsesPerFrame = kTiaAudioClockHz / frameRateHz;
    const auto pulses = static_cast<std::size_t>(std::ceil(frames * pulsesPerSample)) + 1;
    static const std::vector<float> kernel = resamplingKernel();

    std::vector<std::int16_t> out(frames * kPreviewChannels);
    for (std::size_t channel = 0; channel < 2; ++channel) {
        // The chip's output, one level (-AUDV to +AUDV) per pulse, with
        // silence for the filter to run into at both ends.
        std::vector<std::int8_t> level(pulses + kTaps, 0);
        TiaAudioChannel tia;
        std::size_t set = consoleFrames;
        for (std::size_t n = 0; n < pulses; ++n) {
            const auto frame = static_cast<std::size_t>(static_cast<double>(n) / pulsesPerFrame);
            if (frame >= consoleFrames) break;
            if (frame != set) {
                set = frame;
                tia.setRegisters(registers[frame][channel]);
            }
            const int high = tia.tick();
            level[n + kHalfTaps] = static_cast<std::int8_t>(2 * high - tia.registers().audv);
        }
        for (std::size_t m = 0; m < frames; ++m) {
            const double position = static_cast<double>(m) * pulsesPerSample;
            const auto whole = static_cast<std::size_t>(position);
            const auto phase = static_cast<std::size_t>(
                std::lround((position - static_cast<double>(whole)) * kPhases));
            const float* weights = kernel.data() + phase * kTaps;
            const std::int8_t* input = level.data() + whole + 1;
            float sum = 0.0f;
            for (int j = 0; j < kTaps; ++j) sum += weights[j] * static_cast<float>(input[j]);
            const long sample = std::lround(sum * kAmplitudePerLevel);
            out[m * kPreviewChannels + channel] =
                static_cast<std::int16_t>(std::clamp(sample, -32768L, 32767L));
        }
    }
    return out;
}

std::vector<std::int16_t> renderPreview(const Song& song) {
    // The include's player sets a step's tone on each of its mask + 1 frames.
    const std::size_t framesPerStep = static_cast<std::size_t>(song.mask) + 1;
    TiaFrames registers(static_cast<std::size_t>(kChannelSteps) * framesPerStep);
    for (std::size_t frame = 0; frame < registers.size(); ++frame) {
        const int step = static_cast<int>(frame / framesPerStep);
        for (std::size_t channel = 0; channel < 2; ++channel) {
            registers[frame][channel] = tiaVoice(toneAt(song.channels[channel], step));
        }
    }
    return renderTiaFrames(registers, kNtscFrameRateHz);
}

namespace {

Result<std::string> wavOf(const std::vector<std::int16_t>& samples) {
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    MemoryFile file;
    SF_INFO info{};
    info.samplerate = kPreviewSampleRate;
    info.channels = kPreviewChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sound = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (sound == nullptr) return Error{std::string("cannot make the WAV: ") + sf_strerror(nullptr)};
    const auto frames = static_cast<sf_count_t>(samples.size() / kPreviewChannels);
    const sf_count_t written = sf_writef_short(sound, samples.data(), frames);
    std::string failure = written == frames ? "" : sf_strerror(sound);
    if (sf_close(sound) != 0 && failure.empty()) failure = "closing failed";
    if (!failure.empty()) return Error{"cannot make the WAV: " + failure};
    return std::move(file.bytes);
}

}  // namespace

Result<std::string> previewWav(const Song& song) { return wavOf(renderPreview(song)); }

Result<std::string> tiaFramesWav(const TiaFrames& frames, double frameRateHz) {
    return wavOf(renderTiaFrames(frames, frameRateHz));
}

}  // namespace corvane
