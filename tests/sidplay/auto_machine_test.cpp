// --machine auto: a tune stays on the minimal machine while its model holds,
// and goes to the full C64 where the minimal machine would warn that the
// tune leaves it, saying why.
#include "machines/auto_machine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "emulation/minimal_machine.h"
#include "support/cli_run.h"
#include "support/conversion_tunes.h"
#include "support/psid_builder.h"
#include "support/temp_dir.h"
#include "test_tunes.h"

namespace corvane {
namespace {

using testing::CliRun;
using testing::contains;
using testing::PsidBuilder;
using testing::psidTune;
using testing::readFile;
using testing::rsidTune;
using testing::runCliWith;
using testing::TempDir;
using testing::tuneFile;

PsidBuilder ciaTimed() {
    PsidBuilder tune = psidTune("cia_tempo");
    tune.songs = 2;
    tune.speed = 0b11;
    return tune;
}

// A play routine that writes no SID register: silent on any machine.
PsidBuilder silent() {
    PsidBuilder tune;
    tune.init = 0x1000;
    tune.play = 0x1001;
    tune.code = {0x60, 0x60};
    return tune;
}

// A play routine that strikes its note only once the SID's third
// oscillator ($D41B, a noise running at full speed) reads other than 0: on
// the minimal machine $D41B is plain memory and stays 0, and no warning
// says so; the full C64's SID answers.
PsidBuilder readsTheOscillator() {
    PsidBuilder tune;
    tune.init = 0x1000;
    tune.play = 0x1020;
    tune.code = {0xA9, 0x0F, 0x8D, 0x18, 0xD4,                    // $1000 init: volume 15
                 0xA9, 0xF0, 0x8D, 0x06, 0xD4,                    // voice 1 sustain 15
                 0xA9, 0xFF, 0x8D, 0x0E, 0xD4,                    // voice 3 frequency $FFFF
                 0x8D, 0x0F, 0xD4,                                //
                 0xA9, 0x80, 0x8D, 0x12, 0xD4,                    // voice 3 noise, gate off
                 0x60,                                            // RTS
                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // up to $1020
                 0xAD, 0x1B, 0xD4,                                // $1020 play: LDA $D41B
                 0xF0, 0x0A,                                      // BEQ done
                 0xA9, 0x1D, 0x8D, 0x01, 0xD4,                    // voice 1 frequency $1D00
                 0xA9, 0x11, 0x8D, 0x04, 0xD4,                    // triangle, gate on
                 0x60};                                           // done: RTS
    return tune;
}

struct Chosen {
    const char* name;
    PsidBuilder tune;
    std::vector<std::string> args;
    const char* played;  // the end of the success line
};

void PrintTo(const Chosen& chosen, std::ostream* out) { *out << chosen.name; }

class AutoMachineChoice : public ::testing::TestWithParam<Chosen> {};

TEST_P(AutoMachineChoice, SaysWhichMachinePlayedTheTuneAndWhy) {
    TempDir dir(TempDir::Enter);
    GetParam().tune.writeTo(dir / "tune.sid");
    std::vector<std::string> args = {"tune.sid", "--machine", "auto"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const CliRun run = runCliWith(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "; " + std::string(GetParam().played) + "\n")) << run.out;
    // The minimal machine's warnings about its model went with its run.
    EXPECT_FALSE(contains(run.err, "--machine c64")) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoMachineChoice,
    ::testing::Values(
        Chosen{"CiaTimed", ciaTimed(), {}, "on the full C64: the tune is CIA-timed"},
        Chosen{"InterruptEndsInTheKernal",
               rsidTune("kernal_exits"),
               {},
               "on the full C64: the tune stays in a loop of its own after init, ends its "
               "interrupt in the KERNAL ($EA31) and reads the CIA ($DC0D)"},
        Chosen{"UndocumentedOpcodesAndDecimalMode",
               psidTune("quirks"),
               {},
               "on the full C64: the tune runs undocumented 6502 opcodes, computes in "
               "decimal mode and runs a BRK ($103B)"},
        Chosen{"Plain",
               psidTune("plain"),
               {},
               "on the minimal machine: nothing the tune did needs the full C64"},
        // Warnings about the tune itself are no reason to change machines.
        Chosen{"SubtuneItDoesNotHave",
               psidTune("plain"),
               {"--subtune", "7"},
               "on the minimal machine: nothing the tune did needs the full C64"},
        // A silent tune is asked of the full C64, and stays where it is
        // when the full C64 hears nothing either.
        Chosen{"Silent",
               silent(),
               {},
               "on the minimal machine: no voice is heard on the full C64 either"},
        Chosen{"SilentHereForWantOfTheSidsOscillator",
               readsTheOscillator(),
               {},
               "on the full C64: no voice is heard on the minimal machine"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AutoMachine, KeepsTheWarningsThatAreAboutTheTune) {
    TempDir dir(TempDir::Enter);
    silent().writeTo(dir / "silent.sid");
    psidTune("plain").writeTo(dir / "plain.sid");
    const CliRun quiet = runCliWith({"silent.sid", "--machine", "auto"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_TRUE(contains(quiet.err, "every step of both channels is SILENT")) << quiet.err;
    const CliRun missing = runCliWith({"plain.sid", "--machine", "auto", "--subtune", "7"});
    ASSERT_EQ(missing.status, 0) << missing.err;
    EXPECT_TRUE(contains(missing.err, "subtune 7 is not one of them")) << missing.err;
}

TEST(AutoMachine, APlainTuneIsByteForByteWhatTheMinimalMachineMakes) {
    TempDir dir(TempDir::Enter);
    psidTune("plain").writeTo(dir / "plain.sid");
    for (const char* machine : {"minimal", "auto"}) {
        const std::string at = std::string(machine) + ".";
        const CliRun run = runCliWith({"plain.sid", "--machine", machine, "--arrange", "audible",
                                       "-o", at + "h", "--csv", at + "csv", "--wav", at + "wav"});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    for (const char* extension : {"h", "csv", "wav"}) {
        EXPECT_EQ(readFile(dir / (std::string("auto.") + extension)),
                  readFile(dir / (std::string("minimal.") + extension)))
            << extension;
    }
}

TEST(AutoMachine, ATuneOnTheFullC64IsWhatTheFullC64Makes) {
    TempDir dir(TempDir::Enter);
    ciaTimed().writeTo(dir / "cia.sid");
    ASSERT_EQ(runCliWith({"cia.sid", "--machine", "auto", "-o", "auto.h"}).status, 0);
    ASSERT_EQ(runCliWith({"cia.sid", "--machine", "c64", "-o", "c64.h"}).status, 0);
    ASSERT_EQ(runCliWith({"cia.sid", "-o", "minimal.h"}).status, 0);
    EXPECT_EQ(readFile(dir / "auto.h"), readFile(dir / "c64.h"));
    EXPECT_NE(readFile(dir / "auto.h"), readFile(dir / "minimal.h"));
}

TEST(AutoMachine, ABatchRunsTheFullC64OnlyForTheTunesThatNeedIt) {
    TempDir dir(TempDir::Enter);
    std::filesystem::create_directory("tunes");
    ciaTimed().writeTo(dir / "tunes" / "cia.sid");
    rsidTune("kernal_exits").writeTo(dir / "tunes" / "kernal.sid");
    psidTune("plain").writeTo(dir / "tunes" / "plain.sid");
    const CliRun run =
        runCliWith({"tunes", "--machine", "auto", "--out-dir", "out", "--summary", "fit.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "cia.sid\n           on the full C64: the tune is CIA-timed\n"))
        << run.out;
    EXPECT_TRUE(
        contains(run.out, "kernal.sid\n           on the full C64: the tune stays in a loop"))
        << run.out;
    EXPECT_TRUE(contains(run.out,
                         "plain.sid\n3 of 3 tunes converted into out; 2 on the full C64, 1 on "
                         "the minimal machine\n"))
        << run.out;
    const std::string csv = readFile(dir / "fit.csv");
    EXPECT_TRUE(contains(csv, ",message,machine,machine_reason\n")) << csv;
    EXPECT_TRUE(contains(csv, ",c64,the tune is CIA-timed\n")) << csv;
    EXPECT_TRUE(contains(csv,
                         "plain.sid,1,,out/plain,converted,0,1791,100.0,21.1,,minimal,nothing the "
                         "tune did needs the full C64\n"))
        << csv;
    // The plain tune's include is the minimal machine's.
    ASSERT_EQ(runCliWith({"tunes/plain.sid", "-o", "plain.h"}).status, 0);
    EXPECT_EQ(readFile(dir / "out" / "plain" / "tsmsong.h"), readFile(dir / "plain.h"));
}

// kernal_exits.s song 5 leaves its interrupt through $E544, where the
// stand-in KERNAL has no code: the full C64 stops, and the minimal
// machine's result stands, saying why and what would help.
TEST(AutoMachine, WhereTheFullC64StopsTooTheMinimalMachinesResultStands) {
    TempDir dir(TempDir::Enter);
    PsidBuilder tune = rsidTune("kernal_exits");
    tune.songs = 5;
    tune.writeTo(dir / "kernal.sid");
    const CliRun run = runCliWith({"kernal.sid", "--subtune", "5", "--machine", "auto"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(
        contains(run.out, "; on the minimal machine: the full C64 could not play the tune\n"))
        << run.out;
    EXPECT_TRUE(contains(run.err, "the full C64 could not play the tune instead (")) << run.err;
    EXPECT_TRUE(contains(run.err, "$E544")) << run.err;
    EXPECT_TRUE(contains(run.err, "with --kernal")) << run.err;
    EXPECT_FALSE(contains(run.err, "--machine c64")) << run.err;
}

// A play routine that never returns on the minimal machine is an error
// there; the full C64 calls it from its interrupt and plays on.
TEST(AutoMachine, APlayRoutineThatNeverReturnsGoesToTheFullC64) {
    TempDir dir(TempDir::Enter);
    PsidBuilder tune;
    tune.init = 0x1000;
    tune.play = 0x1001;
    // init: RTS; play: JMP to itself.
    tune.code = {0x60, 0x4C, 0x01, 0x10};
    tune.writeTo(dir / "stuck.sid");
    ASSERT_EQ(runCliWith({"stuck.sid"}).status, 1);
    const CliRun run = runCliWith({"stuck.sid", "--machine", "auto"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out,
                         "; on the full C64: the tune's play routine does not return on the "
                         "minimal machine\n"))
        << run.out;
}

TEST(AutoMachine, AFileNoMachineCanReadIsRefusedOnce) {
    TempDir dir(TempDir::Enter);
    PsidBuilder::writeBytes(dir / "song.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1});
    const CliRun run = runCliWith({"song.mid", "--machine", "auto"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "\"song.mid\" is not a PSID")) << run.err;
    EXPECT_FALSE(contains(run.err, "--machine c64")) << run.err;
}

// Every warning of the minimal machine that points to the full C64 is one
// that sends a tune there, and no other.
TEST(AutoMachine, EveryWarningNamingTheFullC64SendsTheTuneThere) {
    std::vector<PsidBuilder> tunes = {ciaTimed(),
                                      rsidTune("kernal_exits"),
                                      psidTune("quirks"),
                                      rsidTune("raster_irq"),
                                      psidTune("cia_timer"),
                                      silent()};
    PsidBuilder noPlay = psidTune("plain");
    noPlay.play = 0;  // and init sets no vector
    tunes.push_back(noPlay);
    std::size_t seen = 0;
    for (const PsidBuilder& tune : tunes) {
        Result<SidTrace> traced = MinimalMachine(1'000'000).trace(tuneFile(tune), {1, 50});
        ASSERT_TRUE(traced) << traced.message();
        for (const Warning& warning : traced.value().warnings) {
            EXPECT_EQ(warning.remedy == Remedy::FullC64, !warning.leavesModel.empty())
                << warning.text;
            seen += !warning.leavesModel.empty();
        }
    }
    EXPECT_GE(seen, 8u);
}

TEST(AutoMachine, NamesEachThingTheTuneDidOnceInTheWarningsOrder) {
    const std::vector<Warning> warnings = {{"a", Remedy::FullC64, "is CIA-timed"},
                                           {"b", Remedy::None},
                                           {"c", Remedy::FullC64, "reads the CIA ($DC04)"},
                                           {"d", Remedy::FullC64, "is CIA-timed"},
                                           {"e", Remedy::FullC64, "computes in decimal mode"}};
    EXPECT_EQ(fullC64Reason(warnings),
              "the tune is CIA-timed, reads the CIA ($DC04) and computes in decimal mode");
    EXPECT_EQ(fullC64Reason({warnings[1]}), "");
}

// Every machine of the table reports each frame it records, and a flag set
// from another thread (here: from the progress callback) ends its run at
// the next frame, with no trace.
TEST(MachineWatch, EveryMachineReportsItsFramesAndStopsWhenAsked) {
    const TuneFile tune = tuneFile(ciaTimed());
    for (const MachineChoice& row : machineChoices()) {
        std::vector<std::size_t> seen;
        MachineSettings settings;
        settings.progress = [&seen](std::size_t done, std::size_t total) {
            EXPECT_EQ(total, 120u);
            seen.push_back(done);
        };
        Result<SidTrace> whole = row.make(settings)->trace(tune, {1, 120});
        ASSERT_TRUE(whole) << row.name << ": " << whole.message();
        ASSERT_FALSE(seen.empty()) << row.name;
        EXPECT_EQ(seen.back(), 120u) << row.name;
        // `auto` runs the minimal machine, then the full C64 from its start.
        std::size_t restarts = 0;
        for (std::size_t i = 1; i < seen.size(); ++i) restarts += seen[i] < seen[i - 1];
        EXPECT_EQ(restarts, row.name == kAutoMachineName ? 1u : 0u) << row.name;

        std::atomic<bool> stop{false};
        std::size_t last = 0;
        settings.stop = &stop;
        settings.progress = [&](std::size_t done, std::size_t) {
            last = done;
            if (done == 10) stop = true;
        };
        Result<SidTrace> stopped = row.make(settings)->trace(tune, {1, 120});
        ASSERT_FALSE(stopped) << row.name;
        EXPECT_EQ(stopped.message(), traceStopped().message) << row.name;
        EXPECT_LT(last, 20u) << row.name;
    }
}

}  // namespace
}  // namespace corvane
