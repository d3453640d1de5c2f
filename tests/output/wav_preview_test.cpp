// The preview as a stream: made block by block, each sample within one step
// (1 LSB) of the reference render that held both whole pulse trains in
// memory, and written as a canonical 16-bit stereo WAV that libsndfile reads
// back sample for sample. (The WAV's pitch and level are tested in
// tia_audio_test.cpp; the golden test pins its exact bytes.)
#include "output/wav_preview.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/psid_builder.h"
#include "support/reference_preview.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::referenceRender;
using testing::song;

// The registers the include's player sets, frame by frame, for the reference.
TiaFrames framesOf(const Song& s) {
    TiaFrames frames;
    for (int step = 0; step < kChannelSteps; ++step) {
        for (int f = 0; f <= s.mask; ++f) {
            frames.push_back({tiaVoice(s.channels[0][static_cast<std::size_t>(step)].toneIndex),
                              tiaVoice(s.channels[1][static_cast<std::size_t>(step)].toneIndex)});
        }
    }
    return frames;
}

// Every tone of the table in turn on the left, a leaping line with rests on
// the right: every distortion, every divider, volume 0 and 15.
Song everyTone(ResolutionMask mask) {
    return song(
        mask, [](int step) { return step % 256; },
        [](int step) { return step % 5 == 0 ? 0 : (step * 37) % 256; });
}

// A replayer's frames at PAL's 50 Hz: the volume, the distortion and the
// divider change on every frame, as an envelope and a percussion make them.
TiaFrames envelopeFrames() {
    TiaFrames frames(3000);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        frames[f][0] = {static_cast<std::uint8_t>(f / 7 % 16), static_cast<std::uint8_t>(f % 32),
                        static_cast<std::uint8_t>(f % 16)};
        frames[f][1] = {static_cast<std::uint8_t>((f / 3) % 16),
                        static_cast<std::uint8_t>(31 - f % 32),
                        static_cast<std::uint8_t>(15 - f / 11 % 16)};
    }
    return frames;
}

// The largest difference between two renders, in steps of the 16-bit sample.
int largestDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
    int largest = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        largest = std::max(largest, std::abs(a[i] - b[i]));
    }
    return largest;
}

TEST(WavStream, EverySampleIsWithinOneStepOfTheReferenceRender) {
    for (ResolutionMask mask : {0, 1}) {
        const Song s = everyTone(mask);
        const std::vector<std::int16_t> reference = referenceRender(framesOf(s), kNtscFrameRateHz);
        const std::vector<std::int16_t> streamed = renderPreview(s);
        ASSERT_EQ(streamed.size(), reference.size()) << "mask " << mask;
        EXPECT_LE(largestDifference(streamed, reference), 1) << "mask " << mask;
    }
    const TiaFrames frames = envelopeFrames();
    const std::vector<std::int16_t> reference = referenceRender(frames, 50.0);
    const std::vector<std::int16_t> streamed = renderTiaFrames(frames, 50.0);
    ASSERT_EQ(streamed.size(), reference.size());
    EXPECT_LE(largestDifference(streamed, reference), 1);
}

void expectWord(const std::string& bytes, std::size_t at, std::uint32_t value, int size) {
    std::uint32_t got = 0;
    for (int i = size - 1; i >= 0; --i) {
        got = (got << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(got, value) << "at byte " << at;
}

TEST(WavStream, IsACanonicalPcmHeaderThenTheSamplesAsLibsndfileReadsThem) {
    const Song s = everyTone(0);
    const Result<std::string> wav = previewWav(s);
    ASSERT_TRUE(wav) << wav.message();
    const std::string& bytes = wav.value();
    const std::size_t frames = previewFrameCount(0);
    ASSERT_EQ(bytes.size(), 44 + frames * 4);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    expectWord(bytes, 4, static_cast<std::uint32_t>(36 + frames * 4), 4);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    expectWord(bytes, 16, 16, 4);      // the fmt chunk's size
    expectWord(bytes, 20, 1, 2);       // PCM
    expectWord(bytes, 22, 2, 2);       // stereo
    expectWord(bytes, 24, 44100, 4);   // samples a second
    expectWord(bytes, 28, 176400, 4);  // bytes a second
    expectWord(bytes, 32, 4, 2);       // bytes a sample frame
    expectWord(bytes, 34, 16, 2);      // bits a sample
    EXPECT_EQ(bytes.substr(36, 4), "data");
    expectWord(bytes, 40, static_cast<std::uint32_t>(frames * 4), 4);

    testing::TempDir dir;
    const std::string path = (dir / "preview.wav").string();
    testing::PsidBuilder::writeBytes(path, {bytes.begin(), bytes.end()});
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 44100);
    ASSERT_EQ(info.frames, static_cast<sf_count_t>(frames));
    std::vector<std::int16_t> read(frames * 2);
    EXPECT_EQ(sf_readf_short(file, read.data(), info.frames), info.frames);
    sf_close(file);
    EXPECT_TRUE(read == renderPreview(s));
}

TEST(WavStream, ALongPreviewIsHandedOnInBlocksOfAtMost32KiB) {
    const Song s = everyTone(3);
    std::size_t total = 0, largest = 0, blocks = 0;
    const Status made = streamTiaWav(songFrames(s), [&](std::string_view block) {
        total += block.size();
        largest = std::max(largest, block.size());
        ++blocks;
        return success();
    });
    ASSERT_TRUE(made) << made.message();
    // 21 MB in all, the header first on its own.
    EXPECT_EQ(total, 44 + previewFrameCount(3) * 4);
    EXPECT_LE(largest, 32u * 1024);
    EXPECT_GT(blocks, 600u);
}

// Every block a stream hands on, one after the other, to its end.
std::vector<std::int16_t> pulled(TiaFrameSource source) {
    TiaSoundStream stream(std::move(source));
    std::vector<std::int16_t> samples;
    for (auto block = stream.nextBlock(); !block.empty(); block = stream.nextBlock()) {
        samples.insert(samples.end(), block.begin(), block.end());
    }
    EXPECT_EQ(samples.size(), stream.sampleFrames() * kPreviewChannels);
    EXPECT_TRUE(stream.nextBlock().empty());  // and it stays at the end
    return samples;
}

// What a sound device pulls, block after block, is what the WAV holds: the
// include's song at NTSC's rate and a replayer's frames at PAL's.
TEST(WavStream, APulledStreamMakesTheSamplesTheRenderHandsOn) {
    const Song s = everyTone(1);
    EXPECT_TRUE(pulled(songFrames(s)) == renderPreview(s));
    const TiaFrames frames = envelopeFrames();
    EXPECT_TRUE(pulled({frames.size(), 50.0, [&frames](std::size_t f) { return frames[f]; }}) ==
                renderTiaFrames(frames, 50.0));
}

// A stream holds one block and the chip's levels for the next, however long
// the song: 1:16's sixteen times the samples take no more than 1:1's.
TEST(WavStream, APulledStreamHoldsAsMuchAtOneToSixteenAsAtOneToOne) {
    std::size_t held[2] = {};
    const ResolutionMask masks[2] = {0, 15};
    for (std::size_t i = 0; i < 2; ++i) {
        TiaSoundStream stream(songFrames(everyTone(masks[i])));
        std::size_t samples = 0;
        for (auto block = stream.nextBlock(); !block.empty(); block = stream.nextBlock()) {
            samples += block.size();
            held[i] = std::max(held[i], stream.heldBytes());
        }
        EXPECT_EQ(samples, previewFrameCount(masks[i]) * kPreviewChannels);
    }
    EXPECT_EQ(held[1], held[0]);
    // A 32 KiB block, its levels, and room to grow: far from 1:16's 84 MB.
    EXPECT_LT(held[0], 256u * 1024);
    EXPECT_GT(held[0], 32u * 1024);
}

TEST(WavStream, ASinkThatFailsStopsTheRenderWithItsReason) {
    int calls = 0;
    const Status made = streamTiaWav(songFrames(everyTone(0)), [&](std::string_view) -> Status {
        if (++calls == 3) return Error{"No space left on device"};
        return success();
    });
    ASSERT_FALSE(made);
    EXPECT_EQ(made.message(), "No space left on device");
    EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace corvane
