// The audible arrangement on hand-made traces, one rule of listening each:
// envelopes decide what is heard, the loudest heard voices take the two
// channels and keep them, drums take a channel for the first frames of each
// hit, and pitches are read at the tune's own clock.
#include "conversion/audible_arrangement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "conversion/heard_voices.h"
#include "made_up_trace.h"

namespace corvane {
namespace {

using testing::heldNote;
using testing::madeUpSong;
using testing::madeUpTrace;
using testing::palRegister;

const std::uint16_t kA4 = palRegister(440.0);  // LEAD_A4, 436.7 Hz
const std::uint16_t kC4 = palRegister(261.6);  // SAW_C4, 262.0 Hz
const std::uint16_t kF3 = palRegister(174.6);  // SAW_F3, 174.7 Hz
const std::uint16_t kE5 = palRegister(659.3);  // SQUARE_E5, 655.0 Hz
const std::uint16_t kDrum = 0x2000;            // noise at 481 Hz: NOISE_BELOW_1

// What one step plays: "v1 LEAD_A4, -" is voice 1 on channel 1, channel 2
// silent.
std::string plays(const Song& song, int step) {
    std::string text;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const SongStep& s = song.channels[ch][static_cast<std::size_t>(step)];
        if (ch > 0) text += ", ";
        if (s.toneIndex == 0) {
            text += s.voice == 0 ? "-" : "v" + std::to_string(s.voice) + " SILENT";
        } else {
            text += "v" + std::to_string(s.voice) + " " +
                    std::string(kTiaSounds[static_cast<std::size_t>(s.toneIndex)].name);
        }
    }
    return text;
}

struct Span {
    int from, to;  // steps, to excluded
    const char* plays;
};

struct Rule {
    const char* rule;
    SidTrace trace;
    std::vector<Span> expect;
    ResolutionMask mask = 0;
};

std::vector<Rule> rules() {
    std::vector<Rule> r;
    r.push_back(
        {"a noise drum under a held note plays the first 3 frames of each hit; its "
         "tail is left out",
         madeUpSong([](int f, SidFrame& frame) {
             frame.sid.voices[0] = heldNote(kA4, kControlPulse);
             // A hit every 25 frames, gate on for 5; decay 8 (300 ms).
             frame.sid.voices[1] = heldNote(kDrum, kControlNoise, 0x08, 0x00);
             if (f % 25 >= 5) frame.sid.voices[1].control &= ~kControlGate;
         }),
         {{0, 3, "v2 NOISE_BELOW_1, v1 LEAD_A4"},
          {3, 25, "-, v1 LEAD_A4"},
          {25, 28, "v2 NOISE_BELOW_1, v1 LEAD_A4"},
          {28, 50, "-, v1 LEAD_A4"},
          {1775, 1778, "v2 NOISE_BELOW_1, v1 LEAD_A4"}}});
    r.push_back({"a note released with release 8 (300 ms) dies out in 10 frames",
                 madeUpSong([](int f, SidFrame& frame) {
                     frame.sid.voices[0] = heldNote(kA4, kControlPulse, 0x00, 0xF8);
                     if (f >= 50) frame.sid.voices[0].control &= ~kControlGate;
                 }),
                 {{0, 60, "v1 LEAD_A4, -"}, {60, kChannelSteps, "-, -"}}});
    r.push_back({"a note released with release 0 (6 ms) is gone within its frame",
                 madeUpSong([](int f, SidFrame& frame) {
                     frame.sid.voices[0] = heldNote(kA4, kControlPulse, 0x00, 0xF0);
                     if (f >= 50) frame.sid.voices[0].control &= ~kControlGate;
                 }),
                 {{0, 50, "v1 LEAD_A4, -"}, {50, kChannelSteps, "-, -"}}});
    r.push_back(
        {"a note retriggered within one frame (gate off and on, left on) sounds again",
         madeUpSong([](int f, SidFrame& frame) {
             // Decay 6 (168 ms) to sustain 0: gone after 6 frames.
             frame.sid.voices[0] = heldNote(kA4, kControlPulse, 0x06, 0x00);
             if (f == 30) frame.gateEvents[0] = kGateSwitchedOff | kGateSwitchedOn;
         }),
         {{0, 6, "v1 LEAD_A4, -"}, {7, 30, "-, -"}, {30, 36, "v1 LEAD_A4, -"}, {37, 60, "-, -"}}});
    r.push_back({"a gate held on without an event does not strike the note again",
                 madeUpSong([](int, SidFrame& frame) {
                     frame.sid.voices[0] = heldNote(kA4, kControlPulse, 0x06, 0x00);
                 }),
                 {{0, 6, "v1 LEAD_A4, -"}, {7, kChannelSteps, "-, -"}}});
    r.push_back(
        {"vibrato of 20 cents across the point between SQUARE_C5 and SQUARE_Cw5_2 holds "
         "SQUARE_C5; the next note moves",
         madeUpSong([](int f, SidFrame& frame) {
             // 25 cents above C5 (524.0 Hz), 34 below C#5 (542.1 Hz).
             const double cents = 25.0 + 20.0 * std::sin(2 * std::numbers::pi * f / 8.0);
             const double hz = f < 100 ? 524.0 * std::exp2(cents / 1200) : 440.0;
             frame.sid.voices[0] = heldNote(palRegister(hz), kControlPulse);
         }),
         {{0, 100, "v1 SQUARE_C5, -"}, {100, kChannelSteps, "v1 LEAD_A4, -"}}});
    r.push_back(
        {"a note the TIA has only a wrong tone for plays an octave away, and held there "
         "until the voice drops an octave",
         madeUpSong([](int f, SidFrame& frame) {
             // A#6: SQUARE_H6 is 91 cents sharp, SQUARE_Aw5 14 flat. Then,
             // without a new strike, A#5 (the same tone in its own octave)
             // and A#4 (LEAD_Aw4, 38 cents sharp but the right note).
             const double hz = f < 100 ? 1864.7 : f < 200 ? 932.3 : 466.2;
             frame.sid.voices[0] = heldNote(palRegister(hz), kControlPulse);
         }),
         {{0, 200, "v1 SQUARE_Aw5, -"}, {200, kChannelSteps, "v1 LEAD_Aw4, -"}}});
    r.push_back({"the two loudest voices by sustain level take the channels",
                 madeUpSong([](int, SidFrame& frame) {
                     frame.sid.voices[0] = heldNote(kA4, kControlSawtooth, 0x00, 0x40);
                     frame.sid.voices[1] = heldNote(kC4, kControlSawtooth, 0x00, 0xF0);
                     frame.sid.voices[2] = heldNote(kF3, kControlSawtooth, 0x00, 0x80);
                 }),
                 {{0, kChannelSteps, "v2 SAW_C4, v3 SAW_F3"}}});
    r.push_back({"a pulse at 50 % is louder than a sawtooth at the same level",
                 madeUpSong([](int, SidFrame& frame) {
                     frame.sid.voices[0] = heldNote(kA4, kControlSawtooth);
                     frame.sid.voices[1] = heldNote(kC4, kControlPulse);
                     frame.sid.voices[2] = heldNote(kF3, kControlTriangle);
                 }),
                 {{0, kChannelSteps, "v2 SAW_C4, v1 LEAD_A4"}}});
    r.push_back({"a struck note takes the quietest voice's channel; a held voice keeps its own",
                 madeUpSong([](int f, SidFrame& frame) {
                     frame.sid.voices[0] = heldNote(kA4, kControlSawtooth, 0x00, 0xF0);
                     frame.sid.voices[1] = heldNote(kC4, kControlSawtooth, 0x00, 0x80);
                     if (f >= 40) frame.sid.voices[0].control &= ~kControlGate;
                     if (f >= 20) frame.sid.voices[2] = heldNote(kF3, kControlSawtooth, 0x00, 0xC0);
                 }),
                 {{0, 20, "v1 LEAD_A4, v2 SAW_C4"},
                  {20, 40, "v1 LEAD_A4, v3 SAW_F3"},
                  {40, kChannelSteps, "v2 SAW_C4, v3 SAW_F3"}}});
    r.push_back({"two voices in unison leave a channel to the third",
                 madeUpSong([](int, SidFrame& frame) {
                     frame.sid.voices[0] = heldNote(kA4, kControlPulse);
                     frame.sid.voices[1] = heldNote(kA4 + 2, kControlPulse);  // 5 cents sharp
                     frame.sid.voices[2] = heldNote(kC4, kControlSawtooth, 0x00, 0x80);
                 }),
                 {{0, kChannelSteps, "v1 LEAD_A4, v3 SAW_C4"}}});
    r.push_back({"master volume 0 silences every voice",
                 madeUpSong([](int, SidFrame& frame) {
                     frame.sid.modeVolume = 0x00;
                     frame.sid.voices[0] = heldNote(kA4, kControlPulse);
                     frame.sid.voices[1] = heldNote(kC4, kControlSawtooth);
                     frame.sid.voices[2] = heldNote(kF3, kControlTriangle);
                 }),
                 {{0, kChannelSteps, "-, -"}}});
    r.push_back({"at 1:4 a drum hit inside a step plays that step",
                 madeUpTrace(kChannelSteps * 4,
                             [](int f, SidFrame& frame) {
                                 frame.sid.voices[0] = heldNote(kA4, kControlPulse);
                                 frame.sid.voices[1] = heldNote(kDrum, kControlNoise, 0x08, 0x00);
                                 if (f != 5) frame.sid.voices[1].control &= ~kControlGate;
                             }),
                 {{0, 1, "v1 LEAD_A4, -"},
                  {1, 2, "v1 LEAD_A4, v2 NOISE_BELOW_1"},
                  {2, 20, "v1 LEAD_A4, -"}},
                 3});
    r.push_back({"at 1:4 a note struck and released between two step ends is heard in its step",
                 madeUpTrace(kChannelSteps * 4,
                             [](int f, SidFrame& frame) {
                                 // Gate on in frame 5 only, release 0: gone
                                 // before frame 7, the step's last.
                                 frame.sid.voices[0] = heldNote(kA4, kControlPulse, 0x00, 0xF0);
                                 if (f != 5) frame.sid.voices[0].control &= ~kControlGate;
                             }),
                 {{0, 1, "-, -"}, {1, 2, "v1 LEAD_A4, -"}, {2, 20, "-, -"}},
                 3});
    r.push_back({"at 1:4 a step plays the note heard most over its frames",
                 madeUpTrace(kChannelSteps * 4,
                             [](int f, SidFrame& frame) {
                                 // C4 for frames 0-6, A4 from frame 7: step 2
                                 // (frames 4-7) hears C4 three frames of four.
                                 frame.sid.voices[0] = heldNote(f < 7 ? kC4 : kA4, kControlPulse);
                             }),
                 {{0, 2, "v1 SAW_C4, -"}, {2, 20, "v1 LEAD_A4, -"}},
                 3});
    r.push_back({"at 1:4 an arpeggio alone plays its two notes as a chord on both channels",
                 madeUpTrace(kChannelSteps * 4,
                             [](int f, SidFrame& frame) {
                                 // A4 and E5 in turn, a frame each.
                                 frame.sid.voices[0] = heldNote(f % 2 ? kE5 : kA4, kControlPulse);
                             }),
                 {{0, 20, "v1 SQUARE_E5, v1 LEAD_A4"}},
                 3});
    r.push_back({"at 1:4 an arpeggio beside another voice plays its note heard last",
                 madeUpTrace(kChannelSteps * 4,
                             [](int f, SidFrame& frame) {
                                 frame.sid.voices[0] = heldNote(f % 2 ? kE5 : kA4, kControlPulse);
                                 frame.sid.voices[1] = heldNote(kC4, kControlSawtooth);
                             }),
                 {{0, 20, "v2 SAW_C4, v1 SQUARE_E5"}},
                 3});
    // A hi-hat with a pitched click: struck as A4 for one frame, then two
    // frames of noise, every second step.
    const auto clickedDrum = [](int f, SidFrame& frame) {
        const int at = f % 8;
        frame.sid.voices[0] =
            heldNote(at == 1 ? kA4 : kDrum, at == 1 ? kControlPulse : kControlNoise, 0x00, 0xF0);
        if (at == 1) frame.gateEvents[0] = kGateSwitchedOff | kGateSwitchedOn;
        if (at == 0 || at > 3) frame.sid.voices[0].control &= ~kControlGate;
    };
    r.push_back({"at 1:4 a drum alone plays its hit and, on the free channel, its pitched click",
                 madeUpTrace(kChannelSteps * 4, clickedDrum),
                 {{0, 1, "v1 NOISE_BELOW_1, v1 LEAD_A4"},
                  {1, 2, "-, -"},
                  {2, 3, "v1 NOISE_BELOW_1, v1 LEAD_A4"}},
                 3});
    r.push_back({"at 1:4 a drum's pitched tail quieter than a quarter of its step is left out",
                 madeUpTrace(kChannelSteps * 4,
                             [](int f, SidFrame& frame) {
                                 // Three frames of noise, then A4 as the
                                 // envelope decays: each frame quieter.
                                 const int at = f % 8;
                                 frame.sid.voices[0] =
                                     heldNote(at == 3 ? kA4 : kDrum,
                                              at == 3 ? kControlPulse : kControlNoise, 0x08, 0x00);
                                 if (at == 0)
                                     frame.gateEvents[0] = kGateSwitchedOff | kGateSwitchedOn;
                                 if (at > 3) frame.sid.voices[0].control &= ~kControlGate;
                             }),
                 {{0, 1, "v1 NOISE_BELOW_1, -"}, {2, 3, "v1 NOISE_BELOW_1, -"}},
                 3});
    r.push_back({"at 1:4 a drum beside another voice plays its hit only",
                 madeUpTrace(kChannelSteps * 4,
                             [&](int f, SidFrame& frame) {
                                 clickedDrum(f, frame);
                                 frame.sid.voices[1] = heldNote(kC4, kControlSawtooth);
                             }),
                 {{0, 1, "v1 NOISE_BELOW_1, v2 SAW_C4"}, {1, 2, "-, v2 SAW_C4"}},
                 3});
    return r;
}

TEST(AudibleArrangement, EachRuleOfListening) {
    const TiaSoundTable sounds;
    for (const Rule& rule : rules()) {
        SCOPED_TRACE(rule.rule);
        const Song song = arrangeAudible(rule.trace, rule.mask, sounds);
        ASSERT_EQ(song.channels[0].size(), 1791u);
        ASSERT_EQ(song.channels[1].size(), 1791u);
        for (const Span& span : rule.expect) {
            for (int step = span.from; step < span.to; ++step) {
                ASSERT_EQ(plays(song, step), span.plays) << "step " << step;
            }
        }
    }
}

// A lead a third as loud as a held pad and a bass striking the same note
// every 8 frames: the lead changes its note every 10 frames, so it is the
// melody and keeps a channel throughout; the pad and the bass share the
// other. Without the melody rule each bass strike would take the quietest
// voice's channel, the lead's, until the lead's next note.
TEST(AudibleArrangement, AQuietLeadOverALoudHeldPadAndBassKeepsAChannel) {
    const std::uint16_t melody[] = {kA4, palRegister(523.3), palRegister(659.3),
                                    palRegister(392.0)};
    const SidTrace trace = madeUpSong([&](int f, SidFrame& frame) {
        frame.sid.voices[0] = heldNote(melody[f / 10 % 4], kControlPulse, 0x00, 0x50);
        if (f % 10 == 0) frame.gateEvents[0] = kGateSwitchedOff | kGateSwitchedOn;
        frame.sid.voices[1] = heldNote(kC4, kControlPulse);
        frame.sid.voices[2] = heldNote(palRegister(65.4), kControlPulse, 0x00, 0xF0);
        if (f % 8 == 0) frame.gateEvents[2] = kGateSwitchedOff | kGateSwitchedOn;
    });
    const HeardTrace heard = hearVoices(trace);
    ASSERT_LT(heard.frames[5][0].loudness, 0.5f * heard.frames[5][1].loudness);
    ASSERT_LT(heard.frames[5][0].loudness, 0.5f * heard.frames[5][2].loudness);
    for (const ResolutionMask mask : {0, 3}) {
        SCOPED_TRACE(mask);
        const Song song = AudibleArrangement(heard, mask, TiaSoundTable()).song(0.0);
        std::set<int> others;
        for (std::size_t step = 0; step < 1791; ++step) {
            const int a = song.channels[0][step].voice;
            const int b = song.channels[1][step].voice;
            if (mask == 3 && (step + 1) * 4 > heard.frames.size()) break;
            ASSERT_TRUE(a == 1 || b == 1) << "step " << step << ": " << plays(song, step);
            others.insert(a == 1 ? b : a);
        }
        EXPECT_EQ(others, (std::set<int>{2, 3}));
    }
}

// The drum's tail and the vibrato's crossing, which the rules above leave
// out or hold, are really there for a listener.
TEST(AudibleArrangement, TheDrumsTailIsHeardAndTheVibratoCrossesTheBoundary) {
    const std::vector<Rule> all = rules();
    const HeardTrace drum = hearVoices(all[0].trace);
    for (const int f : {3, 4, 28, 29})
        EXPECT_TRUE(drum.frames[static_cast<std::size_t>(f)][1].audible) << f;
    EXPECT_FALSE(drum.frames[5][1].audible);

    const HeardTrace vibrato = hearVoices(all[5].trace);
    const NoteTones tones{TiaSoundTable()};
    std::set<std::string> nearest;
    for (std::size_t f = 0; f < 100; ++f) {
        const int tone =
            tones.nearest(pitchCents(vibrato.pitchHz(vibrato.frames[f][0])), kNoFamily).tone;
        nearest.insert(std::string(kTiaSounds[static_cast<std::size_t>(tone)].name));
    }
    EXPECT_EQ(nearest, (std::set<std::string>{"SQUARE_C5", "SQUARE_Cw5_2"}));
}

TEST(AudibleArrangement, AVoiceThatIsSilentForAnyReasonTakesNoChannel) {
    // Voices 1 and 2 are sawtooths; voice 3 is a louder pulse, so whenever it
    // is heard it takes a channel.
    struct Case {
        const char* why;
        std::function<void(SidFrame&)> silence;
        const char* plays;
    };
    const Case cases[] = {
        {"its gate never went on", [](SidFrame& f) { f.sid.voices[2].control &= ~kControlGate; },
         "v1 SAW_F3, v2 SAW_C4"},
        {"no waveform", [](SidFrame& f) { f.sid.voices[2].control = kControlGate; },
         "v1 SAW_F3, v2 SAW_C4"},
        {"the test bit", [](SidFrame& f) { f.sid.voices[2].control |= kControlTest; },
         "v1 SAW_F3, v2 SAW_C4"},
        {"a pulse of width 0", [](SidFrame& f) { f.sid.voices[2].pulse = 0; },
         "v1 SAW_F3, v2 SAW_C4"},
        {"frequency 0", [](SidFrame& f) { f.sid.voices[2].freq = 0; }, "v1 SAW_F3, v2 SAW_C4"},
        {"voice 3 off", [](SidFrame& f) { f.sid.modeVolume |= kVoice3Off; },
         "v1 SAW_F3, v2 SAW_C4"},
        // The bit cuts only the direct path: through the filter voice 3 is heard.
        {"voice 3 off but filtered",
         [](SidFrame& f) {
             f.sid.modeVolume |= kVoice3Off;
             f.sid.resonanceRouting = 0x04;
         },
         "v3 LEAD_A4, v1 SAW_F3"},
    };
    const TiaSoundTable sounds;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const SidTrace trace = madeUpSong([&](int, SidFrame& frame) {
            frame.sid.voices[0] = heldNote(kF3, kControlSawtooth);
            frame.sid.voices[1] = heldNote(kC4, kControlSawtooth);
            frame.sid.voices[2] = heldNote(kA4, kControlPulse);
            c.silence(frame);
        });
        const Song song = arrangeAudible(trace, 0, sounds);
        for (int step = 0; step < kChannelSteps; ++step) {
            ASSERT_EQ(plays(song, step), c.plays) << "step " << step;
        }
    }
}

TEST(AudibleArrangement, PitchIsReadAtTheClockTheHeaderNames) {
    // $1AD0 is 403.09 Hz on a PAL C64 (LEAD_G4, 403.1 Hz) and 418.42 Hz on
    // an NTSC one (SAW_Gw4, 419.2 Hz); a header naming no clock, or both,
    // means PAL.
    struct Case {
        VideoClock clock;
        int centiHz;
        const char* plays;
    };
    const TiaSoundTable sounds;
    for (const Case c : {Case{VideoClock::Pal, 40309, "v1 LEAD_G4, -"},
                         Case{VideoClock::Ntsc, 41842, "v1 SAW_Gw4, -"},
                         Case{VideoClock::Unknown, 40309, "v1 LEAD_G4, -"},
                         Case{VideoClock::Both, 40309, "v1 LEAD_G4, -"}}) {
        SCOPED_TRACE(videoClockName(c.clock));
        const SidTrace trace = madeUpSong(
            [](int, SidFrame& frame) { frame.sid.voices[0] = heldNote(0x1AD0, kControlPulse); },
            c.clock);
        const Song song = arrangeAudible(trace, 0, sounds);
        EXPECT_EQ(plays(song, 0), c.plays);
        EXPECT_EQ(song.channels[0][0].centiHz, c.centiHz);
        EXPECT_EQ(song.channels[0][0].sidRegister, 0x1AD0);
    }
}

TEST(AudibleArrangement, TheEnvelopeRunsAtTheTunesFrameRate) {
    // Attack 12 takes 1 s, 50.125 PAL frames or 59.826 NTSC ones: the level
    // rises through the 50th or the 59th frame, and in the next decay 0 (6
    // ms for a whole fall) has all but ended the note.
    for (const auto& [clock, frames] :
         {std::pair{VideoClock::Pal, 50}, std::pair{VideoClock::Ntsc, 59}}) {
        SCOPED_TRACE(videoClockName(clock));
        const SidTrace trace = madeUpTrace(
            200,
            [](int, SidFrame& frame) {
                frame.sid.voices[0] = heldNote(kA4, kControlPulse, 0xC0, 0x00);
            },
            clock);
        const HeardTrace heard = hearVoices(trace);
        EXPECT_LT(heard.frames[static_cast<std::size_t>(frames) - 2][0].loudness,
                  heard.frames[static_cast<std::size_t>(frames) - 1][0].loudness);
        EXPECT_GT(heard.frames[static_cast<std::size_t>(frames) - 1][0].loudness, 0.95f);
        EXPECT_LT(heard.frames[static_cast<std::size_t>(frames)][0].loudness, 0.2f);
    }
}

}  // namespace
}  // namespace corvane
