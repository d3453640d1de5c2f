// The minimal machine's own promises, seen through whole conversions: init
// runs once with the subtune in the accumulator, what it writes to the SID
// is kept apart from the play routine's frames, a routine stuck in a loop is
// a warning (init) or an error naming the call (play), a play address of 0,
// a song timed by a CIA timer and what the machine does not model are said
// beside the song.
#include "emulation/minimal_machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/conversion_run.h"
#include "support/conversion_tunes.h"
#include "support/psid_builder.h"

namespace corvane {
namespace {

using testing::Code;
using testing::contains;
using testing::join;
using testing::kRts;
using testing::repeatLine;
using testing::rotation;
using testing::setVoiceFreq;
using testing::steadyChordPlay;
using testing::tableText;
using testing::TuneRun;
using testing::tuneWith;

TEST(MinimalMachine, WhatInitWritesToTheSidIsForgottenButStaysInRam) {
    // Init sets voices 1 and 3 to $10xx; play never rewrites them, but copies
    // the RAM byte at $D401 into voice 2's high byte.
    const Code init = {0xA9, 0x10, 0x8D, 0x01, 0xD4, 0x8D, 0x0F, 0xD4, kRts};
    const Code play = {0xAD, 0x01, 0xD4, 0x8D, 0x08, 0xD4, kRts};
    TuneRun run;
    Result<Conversion> result = run.convert(tuneWith(init, play));
    ASSERT_TRUE(result) << result.message();
    EXPECT_EQ(tableText(result.value().song, 0), rotation("SILENT", "LEAD_H3", "SILENT"));
    EXPECT_EQ(tableText(result.value().song, 1), rotation("LEAD_H3", "SILENT", "SILENT"));
    // Reading the SID's own window is not a read of a missing chip.
    EXPECT_TRUE(result.value().warnings.empty());
}

TEST(MinimalMachine, InitIsCalledWithTheSubtuneLessOneInTheAccumulator) {
    // Init keeps A in $F2; play puts it in voice 1's high byte.
    const Code init = {0x85, 0xF2, kRts};
    const Code play = {0xA5, 0xF2, 0x8D, 0x01, 0xD4, kRts};
    struct Case {
        int subtune;
        std::uint16_t voice1;
    };
    for (const Case c : {Case{1, 0x0000}, Case{0, 0xFF00}, Case{3, 0x0200}, Case{256, 0xFF00},
                         Case{257, 0x0000}}) {
        TuneRun run;
        Result<Conversion> result = run.convert(tuneWith(init, play), 0, c.subtune);
        ASSERT_TRUE(result) << result.message();
        EXPECT_EQ(result.value().song.channels[0][0].sidRegister, c.voice1)
            << "subtune " << c.subtune;
    }
}

TEST(MinimalMachine, ASubtuneTheTuneDoesNotHaveStillRunsButIsWarnedAbout) {
    struct Case {
        int subtune;
        const char* warning;  // nullptr: none
    };
    const Case cases[] = {
        {1, nullptr},
        {19, nullptr},
        {20, "the tune has 19 songs; subtune 20 is not one of them"},
        {99, "the tune has 19 songs; subtune 99 is not one of them"},
        {0, "the tune has 19 songs; subtune 0 is not one of them"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("subtune " + std::to_string(c.subtune));
        TuneRun run;
        testing::PsidBuilder tune = tuneWith({kRts}, steadyChordPlay());
        tune.songs = 19;
        Result<Conversion> result = run.convert(tune, 0, c.subtune);
        ASSERT_TRUE(result) << result.message();
        EXPECT_EQ(result.value().subtune, c.subtune);
        if (c.warning) {
            ASSERT_EQ(result.value().warnings.size(), 1u);
            EXPECT_EQ(result.value().warnings[0].text, c.warning);
        } else {
            EXPECT_TRUE(result.value().warnings.empty());
        }
        EXPECT_EQ(tableText(result.value().song, 0),
                  rotation("LEAD_H3", "SQUARE_H4_1", "NOISE_H1"));
    }
}

// The warnings of a 40-song tune whose init and play do nothing.
std::vector<Warning> ciaWarningsFor(std::uint32_t speed, int song) {
    testing::PsidBuilder tune;
    tune.songs = 40;
    tune.speed = speed;
    tune.code = {0x60, 0x00, 0x00, 0x60};  // init and play both RTS
    MinimalMachine minimal;
    Result<SidTrace> traced = minimal.trace({"tune.sid", tune.bytes()}, {song, 2});
    EXPECT_TRUE(traced) << traced.message();
    return traced ? traced.value().warnings : std::vector<Warning>{};
}

// A song whose header's speed bit is set is timed by CIA 1's timer at a rate
// its init chooses; this machine calls play once a frame whatever that rate,
// and says so for that song alone.
TEST(MinimalMachine, WarnsThatASongWhoseSpeedBitIsSetMayHaveTheWrongTempo) {
    struct Case {
        std::uint32_t speed;
        int song;
        bool warned;
    };
    const Case cases[] = {
        {0x00000001, 1, true},
        {0x00000001, 2, false},
        {0x00000002, 2, true},
        {0x00000002, 1, false},
        {0x40000000, 31, true},
        {0x80000000, 32, true},
        // Songs past 32 share bit 31.
        {0x80000000, 33, true},
        {0x80000000, 40, true},
        {0x40000000, 33, false},
        {0x7FFFFFFF, 33, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.speed) + ", song " + std::to_string(c.song));
        const std::vector<Warning> warnings = ciaWarningsFor(c.speed, c.song);
        if (!c.warned) {
            EXPECT_TRUE(warnings.empty()) << warnings.front().text;
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u);
        const std::string& warning = warnings.front().text;
        EXPECT_EQ(warning.rfind("the header says song " + std::to_string(c.song) +
                                    " is timed by a CIA timer: the tune sets its own play rate, "
                                    "but this machine calls play once a frame, so its tempo may "
                                    "be wrong",
                                0),
                  0u)
            << warning;
        // What helps is the full C64, as for all this machine leaves out.
        EXPECT_EQ(warnings.front().remedy, Remedy::FullC64);
    }
}

TEST(MinimalMachine, ASongNumberBelowOneHasNoSpeedBit) {
    // Only the warning that song 0 is not one of the tune's.
    const std::vector<Warning> warnings = ciaWarningsFor(0xFFFFFFFF, 0);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings.front().text, "the tune has 40 songs; subtune 0 is not one of them");
}

TEST(MinimalMachine, SubtuneAccumulatorIsSubtuneLessOneInEightBits) {
    struct Case {
        int subtune;
        std::uint8_t a;
    };
    for (const Case c :
         {Case{1, 0x00}, Case{0, 0xFF}, Case{3, 0x02}, Case{256, 0xFF}, Case{257, 0x00},
          Case{-1, 0xFE}, Case{INT_MAX, 0xFE}, Case{INT_MIN, 0xFF}}) {
        EXPECT_EQ(subtuneAccumulator(c.subtune), c.a) << c.subtune;
    }
}

TEST(MinimalMachine, AnInitRoutineStuckInALoopIsWarnedAboutAndTheTuneStillPlays) {
    const Code init = {0x4C, 0x00, 0x10};  // JMP $1000
    TuneRun run;
    testing::PsidBuilder tune = tuneWith(init, steadyChordPlay());
    tune.songs = 2;
    Result<Conversion> result = run.convert(tune, 0, 2);
    ASSERT_TRUE(result) << result.message();
    ASSERT_EQ(result.value().warnings.size(), 1u);
    EXPECT_TRUE(contains(result.value().warnings[0].text, "init routine at $1000"));
    EXPECT_TRUE(contains(result.value().warnings[0].text, "10,000 instructions"));
    EXPECT_TRUE(contains(result.value().warnings[0].text, "subtune 2"));
    EXPECT_EQ(tableText(result.value().song, 0), rotation("LEAD_H3", "SQUARE_H4_1", "NOISE_H1"));
}

// An interrupt-driven tune: init installs its play routine at $0314/$0315 and
// stays in a main loop of its own. The loader finds play there; both init
// calls are stopped, and the musician hears of it once.
TEST(MinimalMachine, AnInterruptDrivenTuneStuckInItsMainLoopPlaysWithOneWarning) {
    const Code init = {
        0xA9, 0x40, 0x8D, 0x14, 0x03,  // LDA #$40 ; STA $0314
        0xA9, 0x10, 0x8D, 0x15, 0x03,  // LDA #$10 ; STA $0315
        0x4C, 0x0A, 0x10,              // JMP $100A
    };
    testing::PsidBuilder tune = tuneWith(init, steadyChordPlay());
    tune.play = 0;
    TuneRun run;
    Result<Conversion> result = run.convert(tune);
    ASSERT_TRUE(result) << result.message();
    ASSERT_EQ(result.value().warnings.size(), 1u);
    EXPECT_TRUE(contains(result.value().warnings[0].text, "init routine at $1000"));
    EXPECT_TRUE(contains(result.value().warnings[0].text, "interrupt vector"));
    EXPECT_EQ(tableText(result.value().song, 0), rotation("LEAD_H3", "SQUARE_H4_1", "NOISE_H1"));
}

TEST(MinimalMachine, APlayRoutineStuckInALoopIsAnErrorNamingTheCall) {
    // Returns on its first four calls, then loops for good.
    const Code play = {
        0xE6, 0xF0,        // $1040 INC $F0
        0xA5, 0xF0,        // $1042 LDA $F0
        0xC9, 0x05,        // $1044 CMP #5
        0xF0, 0x01,        // $1046 BEQ $1049
        kRts,              // $1048
        0x4C, 0x49, 0x10,  // $1049 JMP $1049
    };
    TuneRun run;
    Result<Conversion> result = run.convert(tuneWith({kRts}, play), 3);
    ASSERT_FALSE(result);
    EXPECT_TRUE(contains(result.message(), "play routine at $1040"));
    EXPECT_TRUE(contains(result.message(), "play call 5 of 7,164"));
    EXPECT_TRUE(contains(result.message(), "tune.sid"));
    EXPECT_EQ(result.remedy(), Remedy::FullC64);
}

// A routine that waits for a raster line or a CIA timer, which never change
// on this machine, is stopped early; the conversion says what it said when
// such a routine ran its whole budget of 20,000,000 instructions, word for
// word, and the counts in it are those of the whole budget.
TEST(MinimalMachine, ARoutineWaitingForARasterLineOrATimerEndsAsItsWholeBudgetWould) {
    const Code rasterWait = {0xAD, 0x12, 0xD0, 0xC9, 0xFF, 0xD0, 0xF9};  // LDA $D012 ; CMP ; BNE
    struct Case {
        const char* what;
        Code init;
        Code play;
        bool playFromVector;
        std::vector<std::string> warnings;  // empty: the conversion fails
        std::string error;
    };
    const Case cases[] = {
        {"init waits for a raster line",
         rasterWait,
         steadyChordPlay(),
         false,
         {"the init routine at $1000 did not return within 20,000,000 instructions for subtune "
          "1; it had entered a loop of its own, and the conversion went on from there",
          "the tune read the VIC or CIA registers 6,666,667 times ($D012 first, at $1000); those "
          "chips are not emulated and read as plain memory, so anything it times by them may "
          "differ"},
         ""},
        {"init sets its interrupt vector and waits for CIA 1's timer",
         {
             0xA9, 0x40, 0x8D, 0x14, 0x03,  // LDA #$40 ; STA $0314
             0xA9, 0x10, 0x8D, 0x15, 0x03,  // LDA #$10 ; STA $0315
             0xAD, 0x0D, 0xDC,              // $100A wait: LDA $DC0D
             0x29, 0x01, 0xF0, 0xF9,        // AND #$01 ; BEQ wait
         },
         steadyChordPlay(),
         true,
         {"the init routine at $1000 did not return within 20,000,000 instructions; it was "
          "stopped there, and the play routine is taken from the interrupt vector it had set "
          "by then",
          "the tune read the VIC or CIA registers 13,333,332 times ($DC0D first, at $100A); "
          "those chips are not emulated and read as plain memory, so anything it times by them "
          "may differ"},
         ""},
        {"play waits for a raster line",
         {kRts},
         rasterWait,
         false,
         {},
         "the play routine at $1040 did not return within 20,000,000 instructions on play call "
         "1 of 1,791"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::PsidBuilder tune = tuneWith(c.init, c.play);
        if (c.playFromVector) tune.play = 0;
        TuneRun run(kCallInstructionBudget);
        Result<Conversion> result = run.convert(tune);
        if (c.warnings.empty()) {
            ASSERT_FALSE(result);
            EXPECT_TRUE(contains(result.message(), c.error));
            continue;
        }
        ASSERT_TRUE(result) << result.message();
        std::vector<std::string> texts;
        for (const Warning& warning : result.value().warnings) texts.push_back(warning.text);
        EXPECT_EQ(texts, c.warnings);
        EXPECT_EQ(tableText(result.value().song, 0),
                  rotation("LEAD_H3", "SQUARE_H4_1", "NOISE_H1"));
    }
}

TEST(MinimalMachine, APlayAddressStillZeroAfterInitIsWarnedAboutAndEveryLineIsSilent) {
    testing::PsidBuilder tune = tuneWith({kRts}, steadyChordPlay());
    tune.play = 0;  // init sets no interrupt vector at $0314
    TuneRun run;
    Result<Conversion> result = run.convert(tune);
    ASSERT_TRUE(result) << result.message();
    ASSERT_EQ(result.value().warnings.size(), 1u);
    EXPECT_TRUE(contains(result.value().warnings[0].text, "play address is 0"));
    EXPECT_EQ(tableText(result.value().song, 0), repeatLine("SILENT", 1791));
    EXPECT_EQ(tableText(result.value().song, 1), repeatLine("SILENT", 1791));
}

// Each tune below is the steady chord with one thing added that the emulated
// C64 does not model. Each draws exactly one warning, and none changes the
// tables.
TEST(MinimalMachine, WhatTheMachineDoesNotModelIsWarnedAboutOnceWithoutChangingTheTables) {
    struct Case {
        const char* what;
        Code init;
        Code play;
        std::vector<std::string> says;
    };
    const Code chord = testing::steadyChordWrites();
    const Case cases[] = {
        {"undocumented opcodes",
         {0xCB, 0x1A, 0xCB, kRts},
         join({{0x1A}, chord, {kRts}}),
         {"the tune executed 1,794 undocumented 6502 opcodes ($CB first at $1000; all seen: $1A, "
          "$CB)",
          "no-ops"}},
        {"decimal mode",
         // SED CLC LDA #$09 ADC #$01 SBC #$01 CLD ADC #$01 RTS: the last ADC is binary.
         {0xF8, 0x18, 0xA9, 0x09, 0x69, 0x01, 0xE9, 0x01, 0xD8, 0x69, 0x01, kRts},
         join({chord, {kRts}}),
         {"the tune did 2 additions or subtractions in decimal mode (first at $1004)"}},
        {"BRK",
         {kRts},
         join({chord, {0x00}}),  // BRK in place of RTS, at $105E
         {"the tune executed BRK 1,791 times (first at $105E)", "rest of that routine"}},
        {"a jump into the KERNAL",
         {kRts},
         join({chord, {0x4C, 0x31, 0xEA}}),  // JMP $EA31, as interrupt routines end
         {"the tune executed BRK 1,791 times (first at $EA31, where the C64's ROM would be"}},
        {"VIC and CIA reads",
         {0xAD, 0x12, 0xD0, 0xAD, 0x0D, 0xDC, kRts},  // LDA $D012 ; LDA $DC0D
         join({chord, {kRts}}),
         {"the tune read the VIC or CIA registers 2 times ($D012 first, at $1000)"}},
        {"stack end",
         {0xA2, 0x00, 0x9A, 0x48, kRts},  // LDX #0 ; TXS ; PHA (at $1003)
         join({chord, {kRts}}),
         {"the tune's stack ran into its end 1 time (first at $1003)"}},
    };

    TuneRun clean;
    Result<Conversion> base = clean.convert(tuneWith({kRts}, join({chord, {kRts}})));
    ASSERT_TRUE(base) << base.message();
    EXPECT_TRUE(base.value().warnings.empty());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TuneRun run;
        Result<Conversion> result = run.convert(tuneWith(c.init, c.play));
        ASSERT_TRUE(result) << result.message();
        ASSERT_EQ(result.value().warnings.size(), 1u);
        for (const std::string& part : c.says) {
            EXPECT_TRUE(contains(result.value().warnings[0].text, part));
        }
        EXPECT_EQ(result.value().song.channels, base.value().song.channels);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            for (std::size_t step = 0; step < 1791; ++step) {
                ASSERT_EQ(result.value().song.channels[ch][step].sidRegister,
                          base.value().song.channels[ch][step].sidRegister);
            }
        }
        // The counts belong to one run: the clean tune next on the same machine
        // draws no warning.
        Result<Conversion> again = run.convert(tuneWith({kRts}, join({chord, {kRts}})));
        ASSERT_TRUE(again) << again.message();
        EXPECT_TRUE(again.value().warnings.empty());
    }
}

TEST(MinimalMachine, OnlyReadsOfTheVicAndCiaRegistersCountAsReadsOfMissingChips) {
    struct Case {
        const char* what;
        Code init;
        bool warned;
    };
    const Case cases[] = {
        {"LDA $CFFF, RAM", {0xAD, 0xFF, 0xCF, kRts}, false},
        {"LDA $D000, VIC", {0xAD, 0x00, 0xD0, kRts}, true},
        {"LDA $D3FF, VIC", {0xAD, 0xFF, 0xD3, kRts}, true},
        {"LDA $D400, SID", {0xAD, 0x00, 0xD4, kRts}, false},
        {"LDA $D7FF, SID", {0xAD, 0xFF, 0xD7, kRts}, false},
        {"LDA $D800, colour RAM", {0xAD, 0x00, 0xD8, kRts}, false},
        {"LDA $DBFF, colour RAM", {0xAD, 0xFF, 0xDB, kRts}, false},
        {"LDA $DC00, CIA 1", {0xAD, 0x00, 0xDC, kRts}, true},
        {"LDA $DDFF, CIA 2", {0xAD, 0xFF, 0xDD, kRts}, true},
        {"LDA $DE00, I/O 1", {0xAD, 0x00, 0xDE, kRts}, false},
        {"STA $D020, a write", {0x8D, 0x20, 0xD0, kRts}, false},
        {"INC $D019, read and write", {0xEE, 0x19, 0xD0, kRts}, true},
        // LDA ($FB),Y with the pointer at $DC0D.
        {"LDA ($FB),Y",
         {0xA9, 0x0D, 0x85, 0xFB, 0xA9, 0xDC, 0x85, 0xFC, 0xA0, 0x00, 0xB1, 0xFB, kRts},
         true},
    };
    for (const Case& c : cases) {
        TuneRun run;
        Result<Conversion> result = run.convert(tuneWith(c.init, steadyChordPlay()));
        ASSERT_TRUE(result) << result.message();
        EXPECT_EQ(result.value().warnings.size(), c.warned ? 1u : 0u) << c.what;
        if (c.warned && !result.value().warnings.empty()) {
            EXPECT_TRUE(contains(result.value().warnings[0].text, "VIC or CIA registers 1 time"))
                << c.what;
        }
    }
}

}  // namespace
}  // namespace corvane
