// The TIA's sound channels as the preview emulates them, and the preview
// rendered from them: each distortion repeats after its period times the
// divider, pitches come out as the table lists them, high tones stay clean
// lines instead of folding into noise, and the song's steps land on the
// console's frames, channel 1 left and channel 2 right.
#include "output/tia_audio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "output/tia_voice.h"
#include "output/wav_preview.h"
#include "support/song_builder.h"
#include "support/tone_measure.h"

namespace corvane {
namespace {

using testing::channelSamples;
using testing::strayPowerShare;
using testing::zeroCrossingFrequency;

using testing::song;

Song heldTone(int tone) {
    return song(
        0, [tone](int) { return tone; }, [tone](int) { return tone; });
}

bool repeatsAfter(const std::vector<int>& x, std::size_t period) {
    for (std::size_t i = 0; i + period < x.size(); ++i) {
        if (x[i] != x[i + period]) return false;
    }
    return true;
}

TEST(TiaAudioChannel, EachDistortionRepeatsAfterItsPeriodTimesTheDivider) {
    for (const TiaFamily& family : kTiaFamilies) {
        for (int audf : {0, 4, 31}) {
            TiaAudioChannel channel;
            channel.setRegisters({family.audc, static_cast<std::uint8_t>(audf), 15});
            const auto period = static_cast<std::size_t>(family.divider * (audf + 1));
            // The counters' power-up phase is not modelled: start a period in.
            for (std::size_t i = 0; i < period; ++i) channel.tick();
            std::vector<int> out(3 * period);
            for (int& level : out) level = channel.tick();
            EXPECT_TRUE(repeatsAfter(out, period)) << family.prefix << " AUDF " << audf;
            // ... and after no shorter whole fraction of it.
            for (std::size_t q = 2; q <= period; ++q) {
                if (period % q == 0) {
                    EXPECT_FALSE(repeatsAfter(out, period / q))
                        << family.prefix << " AUDF " << audf << " repeats after " << period / q;
                }
            }
        }
    }
}

TEST(TiaAudioChannel, VolumeScalesTheOutputAndZeroIsSilence) {
    TiaAudioChannel channel;
    channel.setRegisters({4, 0, 9});
    int highs = 0;
    for (int i = 0; i < 100; ++i) {
        const int level = channel.tick();
        EXPECT_TRUE(level == 0 || level == 9) << level;
        highs += level == 9;
    }
    EXPECT_EQ(highs, 50);
    channel.setRegisters(tiaVoice(0));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(channel.tick(), 0);
}

TEST(WavPreview, PureTonesSoundAtTheTablesPitch) {
    // SQUARE_C5, SQUARE_H6, BASS_E3, LEAD_C4, LEAD_E6
    for (int tone : {29, 7, 101, 211, 195}) {
        const std::vector<std::int16_t> pcm = renderPreview(heldTone(tone));
        for (int channel : {0, 1}) {
            const double hz = zeroCrossingFrequency(
                channelSamples(pcm, kPreviewChannels, channel, 44100, 5 * 44100),
                kPreviewSampleRate);
            EXPECT_NEAR(hz, tiaToneFrequency(tone), 0.01 * tiaToneFrequency(tone))
                << "tone " << tone << " channel " << channel + 1;
        }
    }
}

TEST(WavPreview, AHighSquareStaysTwoCleanLines) {
    // SQUARE_H7 divides the clock by 8: the chip's output holds only lines at
    // clock / 8 and 3 x clock / 8 below its Nyquist frequency. Resampling it
    // without a low-pass would jitter the edges and spread noise between.
    const std::vector<std::int16_t> pcm = renderPreview(heldTone(3));
    const double line = kTiaAudioClockHz / 8;
    const double share = strayPowerShare(channelSamples(pcm, kPreviewChannels, 0, 100000, 8192),
                                         kPreviewSampleRate, {line, 3 * line}, 40.0);
    EXPECT_LT(share, 1e-5);
}

TEST(WavPreview, StepsLastMaskPlusOneFramesAndTheChannelsStayApart) {
    // Channel 1 is silent for 10 steps of 4 frames, then sounds SQUARE_C5;
    // channel 2 is silent throughout.
    const Song result = song(
        3, [](int step) { return step < 10 ? 0 : 29; }, [](int) { return 0; });
    const std::vector<std::int16_t> pcm = renderPreview(result);
    ASSERT_EQ(pcm.size(), previewFrameCount(3) * kPreviewChannels);

    std::size_t onset = 0;
    while (onset < previewFrameCount(3) && std::abs(pcm[onset * 2]) < 1000) ++onset;
    const double expected = 10 * 4 / kNtscFrameRateHz * kPreviewSampleRate;
    EXPECT_NEAR(static_cast<double>(onset), expected, 40.0);
    for (std::size_t i = 0; i < previewFrameCount(3); ++i) {
        ASSERT_EQ(pcm[i * 2 + 1], 0) << "right channel at sample " << i;
    }
}

TEST(WavPreview, LastsTheSongsFramesAtNtscRate) {
    struct Case {
        ResolutionMask mask;
        std::size_t frames;
    };
    // 1,791 x (mask + 1) frames at 59.94 Hz, in 44,100 Hz samples.
    for (const Case& c : {Case{0, 1317703}, Case{1, 2635405}, Case{15, 21083243}}) {
        EXPECT_EQ(previewFrameCount(c.mask), c.frames) << "mask " << c.mask;
    }
}

}  // namespace
}  // namespace corvane
