// The full C64 beside the minimal machine. A tune inside the minimal
// machine's model gives both the same registers frame by frame; a tune that
// needs the real 6510, the CIA or the VIC sounds right only on the full C64.
#include "sidplay/full_c64_machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "conversion/conversion_run.h"
#include "emulation/minimal_machine.h"
#include "support/psid_builder.h"
#include "support/temp_dir.h"
#include "test_tunes.h"

namespace corvane {
namespace {

using testing::kPsidBasic;
using testing::kPsidNtsc;
using testing::kPsidPal;
using testing::PsidBuilder;
using testing::psidTune;
using testing::rsidTune;
using testing::tuneFile;

Result<SidTrace> traceOn(TuneMachine& machine, const PsidBuilder& tune, std::size_t frames,
                         int subtune = 1) {
    return machine.trace(tuneFile(tune), {subtune, frames});
}

std::string describe(const SidFrame& frame) {
    std::ostringstream text;
    for (int v = 0; v < kSidVoices; ++v) {
        const SidVoiceRegs& voice = frame.sid.voices[static_cast<std::size_t>(v)];
        text << "voice " << v + 1 << " freq " << voice.freq << " control " << int{voice.control}
             << " gate events " << int{frame.gateEvents[static_cast<std::size_t>(v)]} << "; ";
    }
    text << "cutoff " << int{frame.sid.cutoffHigh} << " volume " << int{frame.sid.modeVolume};
    return text.str();
}

bool mentions(const std::vector<Warning>& warnings, const std::string& part) {
    for (const Warning& w : warnings) {
        const std::string& warning = w.text;
        if (warning.find(part) != std::string::npos) return true;
    }
    return false;
}

TEST(FullC64, APlainTuneGivesTheMinimalMachinesRegistersFrameByFrame) {
    struct Clock {
        const char* name;
        std::uint16_t flags;
    };
    // A header that names no clock plays PAL.
    for (const Clock clock : {Clock{"PAL", kPsidPal}, Clock{"NTSC", kPsidNtsc}, Clock{"none", 0}}) {
        SCOPED_TRACE(clock.name);
        const PsidBuilder tune = psidTune("plain", clock.flags);
        MinimalMachine minimal;
        FullC64Machine full;
        Result<SidTrace> expected = traceOn(minimal, tune, 600);
        Result<SidTrace> traced = traceOn(full, tune, 600);
        ASSERT_TRUE(expected) << expected.message();
        ASSERT_TRUE(traced) << traced.message();
        EXPECT_TRUE(traced.value().warnings.empty());
        const std::vector<SidFrame>& want = expected.value().frames;
        const std::vector<SidFrame>& got = traced.value().frames;
        ASSERT_EQ(got.size(), 600u);
        for (std::size_t frame = 0; frame < got.size(); ++frame) {
            ASSERT_TRUE(got[frame] == want[frame])
                << "frame " << frame << "\n full C64: " << describe(got[frame])
                << "\n minimal:  " << describe(want[frame]);
        }
    }
}

// The example tune's init sets envelopes and volume, which the minimal
// machine keeps apart from its frames and a real SID keeps in its
// registers; every arrangement at every tempo hears the same tune either way.
TEST(FullC64, TheExampleTuneMakesTheSameSongOnBothMachines) {
    const TiaSoundTable sounds;
    for (const auto& [arrangement, tempo] :
         {std::pair{&kRotate, &kTempo2600}, std::pair{&kAudible, &kTempo2600},
          std::pair{&kAudible, &kTuneTempo}}) {
        SCOPED_TRACE(std::string(arrangement->name) + " at tempo " + std::string(tempo->name));
        ConversionRequest request{CORVANE_EXAMPLE_TUNE, 1, 0};
        request.arrangement = arrangement;
        request.tempo = tempo;
        MinimalMachine minimal;
        FullC64Machine full;
        Result<Conversion> expected = runConversion(request, minimal, sounds);
        Result<Conversion> converted = runConversion(request, full, sounds);
        ASSERT_TRUE(expected) << expected.message();
        ASSERT_TRUE(converted) << converted.message();
        EXPECT_TRUE(converted.value().warnings.empty());
        for (std::size_t channel = 0; channel < 2; ++channel) {
            EXPECT_TRUE(converted.value().song.channels[channel] ==
                        expected.value().song.channels[channel])
                << "channel " << channel + 1;
        }
    }
}

// The hard-restart tune strikes voice 1 every 12 play calls and voice 2
// every 18, each time switching the gate off and on again within the call.
TEST(FullC64, AGateSwitchedOffAndOnWithinOnePlayCallIsSeenAsOnTheMinimalMachine) {
    constexpr std::size_t kFrames = 120;
    MinimalMachine minimal;
    FullC64Machine full;
    Result<SidTrace> expected = traceOn(minimal, psidTune("hard_restart"), kFrames);
    Result<SidTrace> traced = traceOn(full, psidTune("hard_restart"), kFrames);
    ASSERT_TRUE(expected) << expected.message();
    ASSERT_TRUE(traced) << traced.message();
    EXPECT_TRUE(traced.value().warnings.empty());
    constexpr std::uint8_t kRestruck = kGateSwitchedOff | kGateSwitchedOn;
    for (std::size_t frame = 0; frame < kFrames; ++frame) {
        const SidFrame& got = traced.value().frames[frame];
        ASSERT_TRUE(got == expected.value().frames[frame])
            << "frame " << frame << "\n full C64: " << describe(got)
            << "\n minimal:  " << describe(expected.value().frames[frame]);
        // The first note of each voice is struck from a gate that was off.
        EXPECT_EQ(got.gateEvents[0], frame % 12 != 0 ? 0
                                     : frame == 0    ? kGateSwitchedOn
                                                     : kRestruck)
            << "frame " << frame;
        EXPECT_EQ(got.gateEvents[1], frame % 18 != 0 ? 0
                                     : frame == 0    ? kGateSwitchedOn
                                                     : kRestruck)
            << "frame " << frame;
    }
}

// The recorder is trusted only while it sees every write: one that misses
// the self-test's gate-off before the tune, or a write of the tune's, is let
// go, and the run ends complete on the library's own view, with the warning
// that says what that view cannot see.
TEST(FullC64, ARecorderThatMissesAWriteGivesWayToTheLibrarysViewAndTheRunEnds) {
    constexpr std::size_t kFrames = 120;
    struct Case {
        const char* name;
        std::function<SidWriteMiss()> miss;
        const char* warning;
    };
    const Case cases[] = {
        {"the self-test's gate-off",
         [] {
             return [](const SidWrite& w) {
                 return w.reg == kSelfTestRegister && w.value == kSelfTestGates[1];
             };
         },
         "shows the SID only between the steps it runs the C64 in"},
        {"a gate-on of the tune's, 50 frames in",
         [] {
             return [missed = false](const SidWrite& w) mutable {
                 if (missed || w.reg != 4 || (w.value & kControlGate) == 0 ||
                     w.cycle < 50 * kPalFrameCycles) {
                     return false;
                 }
                 return missed = true;
             };
         },
         "the recorder of the SID's writes missed one in frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FullC64Options options;
        options.missedWrites = c.miss();
        FullC64Machine full(std::move(options));
        Result<SidTrace> traced = traceOn(full, psidTune("hard_restart"), kFrames);
        ASSERT_TRUE(traced) << traced.message();
        EXPECT_EQ(traced.value().frames.size(), kFrames);
        EXPECT_TRUE(mentions(traced.value().warnings, c.warning));
        // The notes go on to the end, struck every 12 frames.
        EXPECT_NE(traced.value().frames[kFrames - 1].sid.voices[0].control & kControlGate, 0);
    }
}

TEST(FullC64, AHardRestartingTuneMakesTheSameAudibleSongOnBothMachines) {
    const TiaSoundTable sounds;
    const TuneFile tune = tuneFile(psidTune("hard_restart"));
    ConversionRequest request{"hard_restart.sid", 1, 0};
    request.arrangement = &kAudible;
    MinimalMachine minimal;
    FullC64Machine full;
    Result<Conversion> expected = runConversion(tune, request, minimal, sounds);
    Result<Conversion> converted = runConversion(tune, request, full, sounds);
    ASSERT_TRUE(expected) << expected.message();
    ASSERT_TRUE(converted) << converted.message();
    EXPECT_TRUE(converted.value().warnings.empty());
    const Song& song = converted.value().song;
    for (std::size_t channel = 0; channel < 2; ++channel) {
        EXPECT_TRUE(song.channels[channel] == expected.value().song.channels[channel])
            << "channel " << channel + 1;
    }
    EXPECT_EQ(converted.value().fit, expected.value().fit);
    // Every note is heard when it is struck, to the end of the song: the
    // step of a strike plays its voice at its note.
    struct Step {
        std::size_t step;
        int voice;
        std::uint16_t freq;
    };
    const std::vector<Step> struck = {
        {0, 1, 0x1389},  {0, 2, 0x0989},   {12, 1, 0x15ED},  {18, 2, 0x0AED},
        {24, 1, 0x173B}, {36, 1, 0x1A13},  {36, 2, 0x0B3B},  {84, 1, 0x1167},
        {96, 1, 0x1389}, {108, 1, 0x15ED}, {126, 2, 0x0867}, {1788, 1, 0x20DA},
    };
    const auto plays = [&song](std::size_t step, int voice, std::uint16_t freq) {
        for (const auto& channel : song.channels) {
            if (channel[step].voice == voice && channel[step].sidRegister == freq &&
                channel[step].toneIndex != 0) {
                return true;
            }
        }
        return false;
    };
    for (const Step& s : struck) {
        EXPECT_TRUE(plays(s.step, s.voice, s.freq))
            << "step " << s.step << ": voice " << s.voice << " at " << s.freq;
    }
    EXPECT_GT(converted.value().fit.keptShare, 0.9);
}

// The init-once tune's init sets the pulse width, both voices' envelopes,
// the filter and the volume; its play routine writes only frequencies and
// controls.
TEST(FullC64, WhatInitSetsOnceCountsAsInitsOnBothMachines) {
    MinimalMachine minimal;
    FullC64Machine full;
    Result<SidTrace> expected = traceOn(minimal, psidTune("init_once"), 100);
    Result<SidTrace> traced = traceOn(full, psidTune("init_once"), 100);
    ASSERT_TRUE(expected) << expected.message();
    ASSERT_TRUE(traced) << traced.message();
    EXPECT_TRUE(traced.value().warnings.empty());
    const SidRegisters& init = traced.value().initSid;
    EXPECT_EQ(init, expected.value().initSid);
    EXPECT_EQ(init.voices[0].pulse, 0x0800);
    EXPECT_EQ(init.voices[0].attackDecay, 0x09);
    EXPECT_EQ(init.voices[1].sustainRelease, 0xC8);
    EXPECT_EQ(init.modeVolume, 0x0F);
    constexpr SidRegisterSet kPlayWrites =
        1u << 0 | 1u << 1 | 1u << 4 | 1u << 7 | 1u << 8 | 1u << 11;
    for (std::size_t frame = 0; frame < 100; ++frame) {
        const SidFrame& got = traced.value().frames[frame];
        ASSERT_TRUE(got == expected.value().frames[frame])
            << "frame " << frame << "\n full C64: " << describe(got)
            << "\n minimal:  " << describe(expected.value().frames[frame]);
        ASSERT_EQ(got.playWritten, kPlayWrites) << "frame " << frame;
        ASSERT_EQ(chipRegisters(traced.value(), got).voices[1].attackDecay, 0x22);
    }
}

// The slow-init tune's init runs for about three frames before it returns;
// the minimal machine calls play after it however long it took.
TEST(FullC64, TheSongStartsWithTheFirstPlayCallHoweverLongInitTakes) {
    MinimalMachine minimal;
    FullC64Machine full;
    Result<SidTrace> expected = traceOn(minimal, psidTune("slow_init"), 100);
    Result<SidTrace> traced = traceOn(full, psidTune("slow_init"), 100);
    ASSERT_TRUE(expected) << expected.message();
    ASSERT_TRUE(traced) << traced.message();
    EXPECT_EQ(traced.value().initSid, expected.value().initSid);
    EXPECT_EQ(traced.value().initSid.voices[0].attackDecay, 0x09);
    for (std::size_t frame = 0; frame < 100; ++frame) {
        ASSERT_TRUE(traced.value().frames[frame] == expected.value().frames[frame])
            << "frame " << frame << "\n full C64: " << describe(traced.value().frames[frame])
            << "\n minimal:  " << describe(expected.value().frames[frame]);
    }
}

// 0 to 99 in the 6502's decimal mode: 9 is followed by $10.
std::uint8_t bcd(unsigned n) { return static_cast<std::uint8_t>((n / 10 % 10) << 4 | n % 10); }

// The quirks tune: every 4 play calls its note number n goes up by one in
// decimal, and voice 1 plays n * 256 + (n AND $F0), all by DCP, LAX, SAX and
// decimal ADC.
std::uint16_t quirksFreq(unsigned calls) {
    const std::uint8_t n = bcd(calls / 4);
    return static_cast<std::uint16_t>(n << 8 | (n & 0xF0));
}

TEST(FullC64, UndocumentedOpcodesAndDecimalModeGetTheirNotesOnlyOnTheFullC64) {
    const TiaSoundTable sounds;
    testing::TempDir dir;
    const std::string path = psidTune("quirks").writeTo(dir / "quirks.sid").string();
    MinimalMachine minimal;
    FullC64Machine full;
    Result<Conversion> right = runConversion({path, 1, 0}, full, sounds);
    Result<Conversion> wrong = runConversion({path, 1, 0}, minimal, sounds);
    ASSERT_TRUE(right) << right.message();
    ASSERT_TRUE(wrong) << wrong.message();
    EXPECT_TRUE(right.value().warnings.empty());
    EXPECT_TRUE(mentions(wrong.value().warnings, "undocumented"));
    EXPECT_EQ(wrong.value().warnings.front().remedy, Remedy::FullC64);

    // Channel 1 plays voice 1 at every third step; mask 0 samples after
    // play call step + 1.
    unsigned differ = 0;
    for (unsigned step = 0; step < 399; step += 3) {
        const SongStep& good = right.value().song.channels[0][step];
        ASSERT_EQ(good.voice, 1);
        ASSERT_EQ(good.sidRegister, quirksFreq(step + 1)) << "step " << step + 1;
        if (wrong.value().song.channels[0][step].sidRegister != good.sidRegister) ++differ;
    }
    EXPECT_GT(differ, 100u);
}

TEST(FullC64, ACiaTimedTuneRunsAtTheRateItsInitSets) {
    // The speed bit of song 1 selects the CIA timer; init sets it to twice
    // a PAL frame, and play counts its calls in voice 1's frequency.
    PsidBuilder tune = psidTune("cia_timer");
    tune.speed = 1;
    MinimalMachine minimal;
    FullC64Machine full;
    Result<SidTrace> once = traceOn(minimal, tune, 500);
    Result<SidTrace> twice = traceOn(full, tune, 500);
    ASSERT_TRUE(once) << once.message();
    ASSERT_TRUE(twice) << twice.message();
    for (unsigned frame = 0; frame < 500; ++frame) {
        // The minimal machine calls play once a frame whatever the timer.
        ASSERT_EQ(once.value().frames[frame].sid.voices[0].freq, frame + 1);
        // Two calls a frame, give or take the one in progress at the
        // frame's end.
        const int calls = twice.value().frames[frame].sid.voices[0].freq;
        ASSERT_NEAR(calls, 2 * static_cast<int>(frame + 1), 2) << "frame " << frame;
    }
}

// How often voice 1's note changes in a second of the trace, on average.
double noteChangesPerSecond(const SidTrace& trace, double framesPerSecond) {
    std::size_t changes = 0;
    for (std::size_t frame = 1; frame < trace.frames.size(); ++frame) {
        if (trace.frames[frame].sid.voices[0].freq != trace.frames[frame - 1].sid.voices[0].freq) {
            ++changes;
        }
    }
    return static_cast<double>(changes) * framesPerSecond /
           static_cast<double>(trace.frames.size());
}

TEST(FullC64, ACiaTimedTunesNotesChangeAtTheRateItsTimerSets) {
    // The cia_tempo tune steps to its next note every 4 play calls; its
    // init sets the timer to twice the PAL frame rate for song 1 and to half
    // of it for song 2. The minimal machine calls play 50 times a second for
    // both, and says so.
    struct Case {
        int song;
        double changesPerSecond;  // on the full C64
    };
    PsidBuilder tune = psidTune("cia_tempo");
    tune.songs = 2;
    tune.speed = 0b11;
    for (const Case c : {Case{1, 100.0 / 4}, Case{2, 25.0 / 4}}) {
        SCOPED_TRACE("song " + std::to_string(c.song));
        FullC64Machine full;
        MinimalMachine minimal;
        Result<SidTrace> timed = traceOn(full, tune, 500, c.song);  // 10 seconds
        Result<SidTrace> framed = traceOn(minimal, tune, 500, c.song);
        ASSERT_TRUE(timed) << timed.message();
        ASSERT_TRUE(framed) << framed.message();
        EXPECT_TRUE(timed.value().warnings.empty());
        EXPECT_NEAR(noteChangesPerSecond(timed.value(), 50), c.changesPerSecond, 0.2);
        EXPECT_NEAR(noteChangesPerSecond(framed.value(), 50), 50.0 / 4, 0.2);
        EXPECT_TRUE(mentions(framed.value().warnings, "is timed by a CIA timer"));
    }
}

// The melody of the raster tune and of the tunes that leave through the
// KERNAL: eight notes in turn on voice 1, each held for 8 frames. The first
// may be short: the VIC had latched a raster match before init enabled the
// interrupt, so the first one comes at once. A CIA timer's first interrupt
// comes a frame after init; voice 1 is silent until then.
::testing::AssertionResult playsTheMelody(const SidTrace& trace) {
    const std::vector<std::uint16_t> notes = {0x1167, 0x1389, 0x15ED, 0x173B,
                                              0x1A13, 0x1D45, 0x20DA, 0x22CE};
    std::vector<std::uint16_t> heard;
    std::vector<std::size_t> held;
    std::size_t silent = 0;
    while (silent < 2 && silent < trace.frames.size() &&
           trace.frames[silent].sid.voices[0].freq == 0) {
        ++silent;
    }
    for (std::size_t f = silent; f < trace.frames.size(); ++f) {
        const std::uint16_t freq = trace.frames[f].sid.voices[0].freq;
        if (heard.empty() || heard.back() != freq) {
            heard.push_back(freq);
            held.push_back(0);
        }
        ++held.back();
    }
    if (heard.size() < trace.frames.size() / 8) {
        return ::testing::AssertionFailure() << "only " << heard.size() << " notes";
    }
    for (std::size_t i = 0; i < heard.size(); ++i) {
        if (heard[i] != notes[i % notes.size()] ||
            (i > 0 && i + 1 < heard.size() && held[i] != 8)) {
            return ::testing::AssertionFailure()
                   << "note " << i + 1 << " is " << heard[i] << " for " << held[i] << " frames";
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(FullC64, AnRsidTuneThatStaysInItsInitLoopPlaysFromItsRasterInterrupt) {
    FullC64Machine full;
    Result<SidTrace> traced = traceOn(full, rsidTune("raster_irq"), 400);
    ASSERT_TRUE(traced) << traced.message();
    EXPECT_TRUE(traced.value().warnings.empty());
    EXPECT_TRUE(playsTheMelody(traced.value()));
}

// The interrupt tunes' main loop keeps A = $33, X = $2A and Y = $15 and
// writes them to voice 3 all the time: pulse $33, frequency $152A. From the
// second frame on, any interrupt exit that gave back other values shows.
::testing::AssertionResult keepsTheLoopsRegisters(const SidTrace& trace) {
    for (std::size_t frame = 1; frame < trace.frames.size(); ++frame) {
        const SidVoiceRegs& voice3 = trace.frames[frame].sid.voices[2];
        if (voice3.freq != 0x152A || voice3.pulse != 0x33) {
            return ::testing::AssertionFailure() << "frame " << frame + 1 << ": voice 3 freq "
                                                 << voice3.freq << " pulse " << voice3.pulse;
        }
    }
    return ::testing::AssertionSuccess();
}

// The kernal_exits tune: its song picks how its interrupt routine leaves.
PsidBuilder kernalExitsTune() {
    PsidBuilder tune = rsidTune("kernal_exits");
    tune.songs = 5;
    return tune;
}

TEST(FullC64, InterruptRoutinesThatEndInTheKernalPlayOnTheStandIn) {
    struct Case {
        const char* exit;
        PsidBuilder tune;
        int song;
    };
    const std::vector<Case> cases = {
        {"JMP $EA31, the full handler", kernalExitsTune(), 1},
        {"JMP $EA34, the handler without the clock", kernalExitsTune(), 2},
        {"JMP $EA7E, acknowledge CIA 1 and return", kernalExitsTune(), 3},
        {"JMP $EA81, return", kernalExitsTune(), 4},
        {"JMP $FEBC, the end of an NMI from CIA 2", rsidTune("nmi_exit"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exit);
        FullC64Machine standIn;
        Result<SidTrace> traced = traceOn(standIn, c.tune, 400, c.song);
        ASSERT_TRUE(traced) << traced.message();
        EXPECT_TRUE(traced.value().warnings.empty());
        EXPECT_TRUE(playsTheMelody(traced.value()));
        EXPECT_TRUE(keepsTheLoopsRegisters(traced.value()));
    }
}

TEST(FullC64, AnInterruptRoutineThatEndsElsewhereInTheKernalStopsNamingTheAddress) {
    FullC64Machine standIn;
    Result<SidTrace> stopped = traceOn(standIn, kernalExitsTune(), 400, 5);
    ASSERT_FALSE(stopped);
    EXPECT_NE(stopped.message().find("the tune went into the KERNAL ROM at $E544"),
              std::string::npos)
        << stopped.message();
    EXPECT_EQ(stopped.remedy(), Remedy::KernalImage);
}

TEST(FullC64, AKernalCallThatTestsCarryGetsNoKeyAndPlays) {
    // SCNKEY, then GETIN with carry set before it: no key is A = 0 with
    // carry clear, and CHROUT keeps A; a wrong answer holds the note.
    FullC64Machine standIn;
    Result<SidTrace> traced = traceOn(standIn, psidTune("kernal_calls"), 400);
    ASSERT_TRUE(traced) << traced.message();
    EXPECT_TRUE(traced.value().warnings.empty());
    EXPECT_TRUE(playsTheMelody(traced.value()));
}

TEST(FullC64, EveryEntryOfTheKernalsJumpTableReturnsWithCarryClear) {
    // play: for each entry from $FF81 to $FFF3, SEC ; JSR entry ; BCC +1 ;
    // RTS; then INC $FB ; LDA $FB ; STA $D400 ; RTS. Voice 1's frequency
    // counts the calls that got through every entry.
    PsidBuilder tune;
    tune.play = 0x1001;
    tune.code = {0x60};  // init: RTS
    const std::vector<std::uint8_t> tail = {0xE6, 0xFB, 0xA5, 0xFB, 0x8D, 0x00, 0xD4, 0x60};
    for (unsigned entry = 0xFF81; entry <= 0xFFF3; entry += 3) {
        tune.code.insert(tune.code.end(),
                         {0x38, 0x20, static_cast<std::uint8_t>(entry),
                          static_cast<std::uint8_t>(entry >> 8), 0x90, 0x01, 0x60});
    }
    tune.code.insert(tune.code.end(), tail.begin(), tail.end());
    FullC64Machine standIn;
    Result<SidTrace> traced = traceOn(standIn, tune, 20);
    ASSERT_TRUE(traced) << traced.message();
    for (unsigned frame = 0; frame < 20; ++frame) {
        ASSERT_EQ(traced.value().frames[frame].sid.voices[0].freq, frame + 1) << "frame " << frame;
    }
}

TEST(FullC64, AKernalImageGivenRunsInsteadOfTheStandIn) {
    // The test image's exit at $EA31 also counts in voice 2's frequency;
    // the stand-in's does not.
    FullC64Options options;
    Result<std::vector<std::uint8_t>> kernal =
        readC64Rom(C64Rom::Kernal, std::string(CORVANE_TEST_TUNES) + "/test_kernal.bin");
    ASSERT_TRUE(kernal) << kernal.message();
    options.roms.kernal = kernal.value();
    FullC64Machine withKernal(options);
    FullC64Machine standIn;
    Result<SidTrace> image = traceOn(withKernal, kernalExitsTune(), 400, 1);
    Result<SidTrace> own = traceOn(standIn, kernalExitsTune(), 400, 1);
    ASSERT_TRUE(image) << image.message();
    ASSERT_TRUE(own) << own.message();
    EXPECT_TRUE(playsTheMelody(image.value()));
    EXPECT_TRUE(playsTheMelody(own.value()));
    const auto voice2 = [](const SidTrace& trace, std::size_t frame) {
        return trace.frames[frame].sid.voices[1].freq;
    };
    EXPECT_EQ(voice2(own.value(), 399), 0);
    for (std::size_t frame = 10; frame < 399; frame += 50) {
        EXPECT_EQ((voice2(image.value(), frame + 1) - voice2(image.value(), frame)) & 0xFF, 1)
            << "frame " << frame + 1;
    }
}

TEST(FullC64, MachinesOnSeveralThreadsGiveTheTracesTheyGiveAlone) {
    PsidBuilder cia = psidTune("cia_timer");
    cia.speed = 1;
    const std::vector<PsidBuilder> tunes = {psidTune("plain"), psidTune("quirks"), cia,
                                            rsidTune("raster_irq")};
    constexpr std::size_t kFrames = 50;
    // The threads start first, while the library is as new to the process
    // as in a collection run; each loads its tune again and again while the
    // others load and play theirs.
    constexpr std::size_t kThreads = 12;
    constexpr int kRuns = 3;
    std::vector<std::vector<Result<SidTrace>>> runs(kThreads);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int run = 0; run < kRuns; ++run) {
                FullC64Machine full;
                runs[t].push_back(traceOn(full, tunes[t % tunes.size()], kFrames));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t t = 0; t < kThreads; ++t) {
        FullC64Machine full;
        Result<SidTrace> alone = traceOn(full, tunes[t % tunes.size()], kFrames);
        ASSERT_TRUE(alone) << alone.message();
        for (int run = 0; run < kRuns; ++run) {
            const Result<SidTrace>& traced = runs[t][static_cast<std::size_t>(run)];
            ASSERT_TRUE(traced) << "thread " << t + 1 << ": " << traced.message();
            EXPECT_TRUE(traced.value().frames == alone.value().frames)
                << "thread " << t + 1 << ", run " << run + 1;
        }
    }
}

// init stores A, the song number - 1, and play writes it as voice 1's
// frequency high byte.
PsidBuilder threeSongTune() {
    PsidBuilder tune;
    tune.songs = 3;
    tune.startSong = 2;
    tune.play = 0x1003;
    tune.code = {0x85, 0xFB, 0x60, 0xA5, 0xFB, 0x8D, 0x01, 0xD4, 0x60};
    return tune;
}

TEST(FullC64, PlaysTheRequestedSongOrTheStartSongWithAWarning) {
    struct Case {
        int subtune;
        int played;
        bool warned;
    };
    for (const Case c : {Case{1, 1, false}, Case{3, 3, false}, Case{4, 2, true}, Case{0, 2, true},
                         Case{-1, 2, true}}) {
        SCOPED_TRACE("subtune " + std::to_string(c.subtune));
        FullC64Machine full;
        Result<SidTrace> traced = traceOn(full, threeSongTune(), 5, c.subtune);
        ASSERT_TRUE(traced) << traced.message();
        EXPECT_EQ(traced.value().subtune, c.played);
        EXPECT_EQ(traced.value().frames.back().sid.voices[0].freq, (c.played - 1) << 8);
        EXPECT_EQ(mentions(traced.value().warnings, "played song " + std::to_string(c.played)),
                  c.warned);
    }
}

TEST(FullC64, ReportsProgressOncePerFrame) {
    std::vector<std::size_t> seen;
    FullC64Options options;
    options.watch.progress = [&seen](std::size_t done, std::size_t total) {
        EXPECT_EQ(total, 50u);
        seen.push_back(done);
    };
    FullC64Machine full(options);
    ASSERT_TRUE(traceOn(full, psidTune("plain"), 50));
    ASSERT_EQ(seen.size(), 50u);
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i + 1);
}

TEST(FullC64, ATuneThatSetsNoVoiceIsSilentWithAWarning) {
    PsidBuilder tune;
    tune.code = {0x60, 0x00, 0x00, 0x60};  // init and play both RTS
    FullC64Machine full;
    Result<SidTrace> traced = traceOn(full, tune, 100);
    ASSERT_TRUE(traced) << traced.message();
    EXPECT_TRUE(mentions(traced.value().warnings, "set no SID voice register in 100 frames"))
        << describe(traced.value().frames.back());
}

TEST(FullC64, AStoppedC64EndsTheRunNamingTheFrameAndTheCause) {
    // play: INC $FB ; LDA $FB ; CMP #5 ; BNE +1 ; then on the fifth call
    // the instruction at $100B ; RTS
    struct Case {
        const char* name;
        std::vector<std::uint8_t> stop;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"JAM", {0x02}, "stopped in frame 5 of 100: the 6510 ran a JAM opcode"},
        {"BRK", {0x00}, "stopped in frame 5 of 100: the tune ran a BRK at $100B"},
        {"a KERNAL call the stand-in does not serve",
         {0x20, 0x44, 0xE5},
         "stopped in frame 5 of 100: the tune went into the KERNAL ROM at $E544"},
        {"a jump into the KERNAL's NMI handler",
         {0x4C, 0x47, 0xFE},
         "stopped in frame 5 of 100: the tune went into the KERNAL ROM at $FE47"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PsidBuilder tune;
        tune.code = {0x60,
                     0x00,
                     0x00,
                     0xE6,
                     0xFB,
                     0xA5,
                     0xFB,
                     0xC9,
                     0x05,
                     0xD0,
                     static_cast<std::uint8_t>(c.stop.size())};
        tune.code.insert(tune.code.end(), c.stop.begin(), c.stop.end());
        tune.code.push_back(0x60);
        FullC64Machine full;
        Result<SidTrace> traced = traceOn(full, tune, 100);
        ASSERT_FALSE(traced);
        EXPECT_NE(traced.message().find(c.says), std::string::npos) << traced.message();
    }
}

struct BadTune {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* says;
};

TEST(FullC64, BadTuneFilesGetOneMessageNamingTheFileAndTheReason) {
    PsidBuilder romInit = rsidTune("raster_irq");
    romInit.init = 0xA000;  // an RSID's init may not lie under the BASIC ROM
    PsidBuilder missingData = psidTune("plain");
    missingData.code.clear();
    // A BASIC program loads at $0801 and has no init address.
    PsidBuilder basic = rsidTune("raster_irq");
    basic.flags = kPsidPal | kPsidBasic;
    basic.load = 0x0801;
    basic.init = 0;
    const std::vector<BadTune> cases = {
        {"not a tune", {'M', 'T', 'h', 'd', 0, 0, 0, 6}, "is not a PSID or RSID tune"},
        {"cut in its header", {'P', 'S', 'I', 'D', 0, 2, 0}, "too short for a PSID header"},
        {"init under the BASIC ROM", romInit.bytes(), "refused by libsidplayfp: bad address data"},
        {"no C64 data", missingData.bytes(), "holds no C64 data"},
        {"a BASIC program", basic.bytes(), "is a BASIC program"},
    };
    for (const BadTune& c : cases) {
        SCOPED_TRACE(c.name);
        FullC64Machine full;
        Result<SidTrace> traced = full.trace({"bad.sid", c.bytes}, {1, 10});
        ASSERT_FALSE(traced);
        EXPECT_NE(traced.message().find("\"bad.sid\""), std::string::npos) << traced.message();
        EXPECT_NE(traced.message().find(c.says), std::string::npos) << traced.message();
        EXPECT_EQ(traced.message().find('\n'), std::string::npos) << traced.message();
    }
}

}  // namespace
}  // namespace corvane
