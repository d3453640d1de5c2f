// How fast the emulated C64 runs a tune, how long a whole conversion takes
// on the minimal machine and on the full C64 (libsidplayfp), what each
// arrangement costs of it, how fast the WAV preview renders, and a run that
// writes every output.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "conversion/audible_arrangement.h"
#include "conversion/conversion_run.h"
#include "conversion/rotate_arrangement.h"
#include "conversion/sid_clock.h"
#include "conversion/song_fit.h"
#include "emulation/cpu6502.h"
#include "emulation/minimal_machine.h"
#include "output/file_output.h"
#include "output/output_table.h"
#include "output/step_report.h"
#include "output/wav_preview.h"
#include "sidplay/full_c64_machine.h"

namespace corvane {
namespace {

// A play routine far busier than a real one: 256 passes over a 16-byte table,
// each mixing loads, indexed and indirect addressing, arithmetic, shifts,
// read-modify-writes, a subroutine call and SID stores.
const std::vector<std::uint8_t> kBusyPlay = {
    0xA2, 0x00,        // $1000 LDX #0
    0x8A,              // loop: TXA
    0x29, 0x0F,        //   AND #$0F
    0xA8,              //   TAY
    0xB9, 0x00, 0x20,  //   LDA $2000,Y
    0x18,              //   CLC
    0x65, 0xFB,        //   ADC $FB
    0x85, 0xFB,        //   STA $FB
    0x4A,              //   LSR A
    0x9D, 0x00, 0x21,  //   STA $2100,X
    0xB1, 0xFC,        //   LDA ($FC),Y
    0x49, 0x5A,        //   EOR #$5A
    0x8D, 0x00, 0xD4,  //   STA $D400
    0xEE, 0x01, 0xD4,  //   INC $D401
    0x20, 0x40, 0x10,  //   JSR $1040
    0xE8,              //   INX
    0xD0, 0xE3,        //   BNE loop
    0x60,              //   RTS
};
const std::vector<std::uint8_t> kSubroutine = {
    0x48,        // $1040 PHA
    0x38,        //   SEC
    0xE9, 0x03,  //   SBC #3
    0xC9, 0x80,  //   CMP #$80
    0x68,        //   PLA
    0x60,        //   RTS
};

void loadBusyPlay(C64Machine& m) {
    m.ram.fill(0);
    std::copy(kBusyPlay.begin(), kBusyPlay.end(), m.ram.begin() + 0x1000);
    std::copy(kSubroutine.begin(), kSubroutine.end(), m.ram.begin() + 0x1040);
    for (int i = 0; i < 16; ++i) m.ram[0x2000 + i] = static_cast<std::uint8_t>(i * 37);
    m.ram[0xFC] = 0x00;
    m.ram[0xFD] = 0x20;
}

// The instructions of one call, stepped one at a time from the state
// callRoutine starts a routine in and up to where it stops.
std::uint64_t steppedCall(C64Machine& m, std::uint16_t address) {
    m.cpu = Cpu6502State{0, 0, 0, 0xFF, 0x00, address};
    m.push(0x00);
    m.push(0x00);
    std::uint64_t executed = 0;
    for (; m.cpu.PC > 0x0001; ++executed) executeInstruction(m);
    return executed;
}

void BM_InterpreterBusyPlayRoutine(benchmark::State& state) {
    auto m = std::make_unique<C64Machine>();
    loadBusyPlay(*m);
    const std::uint64_t perCall = steppedCall(*m, 0x1000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(callRoutine(*m, 0x1000));
    }
    state.counters["instructions/s"] =
        benchmark::Counter(static_cast<double>(perCall) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["instructions/call"] = static_cast<double>(perCall);
}
BENCHMARK(BM_InterpreterBusyPlayRoutine);

// A music driver of the usual shape, as a real play routine spends its frame:
// three voices, each with a note pointer in zero page ($F0-$F2 low bytes,
// $F3-$F5 high bytes) into a pattern of (note, frames) pairs ended by $FF. Once
// a frame each voice counts its note down, fetches the next pair through
// ($FB),Y when the count runs out, looks the note up in a frequency table,
// adds a little vibrato, sweeps its pulse width and writes all seven of its
// SID registers; then the filter and volume registers follow.
//
// Variables, one byte per voice: DUR $1200, NOTE $1203, VIB $1206, PW $1209;
// CUTOFF $120C. Tables: VOICEOFF $1210, WAVE $1213, AD $1216, SR $1219,
// PATLO $121C, PATHI $121F, VIBTAB $1222 (8 bytes), FREQLO $1300 and
// FREQHI $1360 (96 notes each); the three patterns at $1400, $1440, $1480.
constexpr std::uint16_t kDriverInit = 0x1000;
constexpr std::uint16_t kDriverPlay = 0x1020;
const std::vector<std::uint8_t> kDriver = {
    0xA2, 0x02,        // $1000 init:    LDX #2
    0xBD, 0x1C, 0x12,  // $1002 iv:      LDA PATLO,X
    0x95, 0xF0,        // $1005          STA $F0,X
    0xBD, 0x1F, 0x12,  // $1007          LDA PATHI,X
    0x95, 0xF3,        // $100A          STA $F3,X
    0xA9, 0x01,        // $100C          LDA #1
    0x9D, 0x00, 0x12,  // $100E          STA DUR,X
    0xA9, 0x00,        // $1011          LDA #0
    0x9D, 0x06, 0x12,  // $1013          STA VIB,X
    0x9D, 0x09, 0x12,  // $1016          STA PW,X
    0xCA,              // $1019          DEX
    0x10, 0xE6,        // $101A          BPL IV
    0x8D, 0x0C, 0x12,  // $101C          STA CUTOFF
    0x60,              // $101F          RTS
    0xA2, 0x02,        // $1020 play:    LDX #2
    0x20, 0x3D, 0x10,  // $1022 pvoice:  JSR VOICE
    0xCA,              // $1025          DEX
    0x10, 0xFA,        // $1026          BPL PVOICE
    0xEE, 0x0C, 0x12,  // $1028          INC CUTOFF
    0xAD, 0x0C, 0x12,  // $102B          LDA CUTOFF
    0x4A,              // $102E          LSR
    0x8D, 0x16, 0xD4,  // $102F          STA SID+$16
    0xA9, 0xF1,        // $1032          LDA #$F1
    0x8D, 0x17, 0xD4,  // $1034          STA SID+$17
    0xA9, 0x1F,        // $1037          LDA #$1F
    0x8D, 0x18, 0xD4,  // $1039          STA SID+$18
    0x60,              // $103C          RTS
    0xDE, 0x00, 0x12,  // $103D voice:   DEC DUR,X
    0xD0, 0x35,        // $1040          BNE HELD
    0xB5, 0xF0,        // $1042          LDA $F0,X
    0x85, 0xFB,        // $1044          STA $FB
    0xB5, 0xF3,        // $1046          LDA $F3,X
    0x85, 0xFC,        // $1048          STA $FC
    0xA0, 0x00,        // $104A          LDY #0
    0xB1, 0xFB,        // $104C          LDA ($FB),Y
    0x10, 0x0C,        // $104E          BPL GOTNOTE
    0xBD, 0x1C, 0x12,  // $1050          LDA PATLO,X
    0x85, 0xFB,        // $1053          STA $FB
    0xBD, 0x1F, 0x12,  // $1055          LDA PATHI,X
    0x85, 0xFC,        // $1058          STA $FC
    0xB1, 0xFB,        // $105A          LDA ($FB),Y
    0x9D, 0x03, 0x12,  // $105C gotnote: STA NOTE,X
    0xC8,              // $105F          INY
    0xB1, 0xFB,        // $1060          LDA ($FB),Y
    0x9D, 0x00, 0x12,  // $1062          STA DUR,X
    0x18,              // $1065          CLC
    0xA5, 0xFB,        // $1066          LDA $FB
    0x69, 0x02,        // $1068          ADC #2
    0x95, 0xF0,        // $106A          STA $F0,X
    0xA5, 0xFC,        // $106C          LDA $FC
    0x69, 0x00,        // $106E          ADC #0
    0x95, 0xF3,        // $1070          STA $F3,X
    0xA9, 0x00,        // $1072          LDA #0
    0x9D, 0x06, 0x12,  // $1074          STA VIB,X
    0xFE, 0x06, 0x12,  // $1077 held:    INC VIB,X
    0xBD, 0x06, 0x12,  // $107A          LDA VIB,X
    0x29, 0x07,        // $107D          AND #7
    0xA8,              // $107F          TAY
    0xB9, 0x22, 0x12,  // $1080          LDA VIBTAB,Y
    0x85, 0xFD,        // $1083          STA $FD
    0xBC, 0x03, 0x12,  // $1085          LDY NOTE,X
    0xB9, 0x00, 0x13,  // $1088          LDA FREQLO,Y
    0x18,              // $108B          CLC
    0x65, 0xFD,        // $108C          ADC $FD
    0x85, 0xFE,        // $108E          STA $FE
    0xB9, 0x60, 0x13,  // $1090          LDA FREQHI,Y
    0x69, 0x00,        // $1093          ADC #0
    0xBC, 0x10, 0x12,  // $1095          LDY VOICEOFF,X
    0x99, 0x01, 0xD4,  // $1098          STA SID+1,Y
    0xA5, 0xFE,        // $109B          LDA $FE
    0x99, 0x00, 0xD4,  // $109D          STA SID,Y
    0xBD, 0x09, 0x12,  // $10A0          LDA PW,X
    0x18,              // $10A3          CLC
    0x69, 0x10,        // $10A4          ADC #$10
    0x9D, 0x09, 0x12,  // $10A6          STA PW,X
    0x99, 0x02, 0xD4,  // $10A9          STA SID+2,Y
    0xA9, 0x08,        // $10AC          LDA #8
    0x99, 0x03, 0xD4,  // $10AE          STA SID+3,Y
    0xBD, 0x00, 0x12,  // $10B1          LDA DUR,X
    0xC9, 0x03,        // $10B4          CMP #3
    0xBD, 0x13, 0x12,  // $10B6          LDA WAVE,X
    0x90, 0x02,        // $10B9          BCC GATE
    0x09, 0x01,        // $10BB          ORA #1
    0x99, 0x04, 0xD4,  // $10BD gate:    STA SID+4,Y
    0xBD, 0x16, 0x12,  // $10C0          LDA AD,X
    0x99, 0x05, 0xD4,  // $10C3          STA SID+5,Y
    0xBD, 0x19, 0x12,  // $10C6          LDA SR,X
    0x99, 0x06, 0xD4,  // $10C9          STA SID+6,Y
    0x60,              // $10CC          RTS
};

// What the driver's tables and patterns hold.
void loadDriver(C64Machine& m) {
    m.ram.fill(0);
    std::copy(kDriver.begin(), kDriver.end(), m.ram.begin() + kDriverInit);
    const std::uint8_t voiceTables[][3] = {
        {0, 7, 14},          // VOICEOFF: each voice's first SID register
        {0x40, 0x10, 0x20},  // WAVE: pulse, triangle, sawtooth
        {0x09, 0x22, 0x0A},  // AD
        {0xA6, 0x84, 0xC8},  // SR
        {0x00, 0x40, 0x80},  // PATLO
        {0x14, 0x14, 0x14},  // PATHI
    };
    std::uint16_t at = 0x1210;
    for (const auto& table : voiceTables) {
        for (const std::uint8_t byte : table) m.ram[at++] = byte;
    }
    const std::uint8_t vibrato[] = {0, 2, 4, 6, 8, 6, 4, 2};
    std::copy(std::begin(vibrato), std::end(vibrato), m.ram.begin() + 0x1222);
    // Equal-tempered notes from C0 for a PAL C64's 985,248 Hz clock.
    for (int n = 0; n < 96; ++n) {
        const double hz = 440.0 * std::pow(2.0, (n - 57) / 12.0);
        const auto reg =
            static_cast<std::uint16_t>(std::min(hz * 16777216.0 / kPalClock.oscillatorHz, 65535.0));
        m.ram[0x1300 + n] = static_cast<std::uint8_t>(reg);
        m.ram[0x1360 + n] = static_cast<std::uint8_t>(reg >> 8);
    }
    // A lead of 16 notes, a bass of 8 long ones and 31 short arpeggio steps.
    struct Pattern {
        std::uint16_t at;
        int notes;
        int firstNote;
        int step;
        int frames;
    };
    const Pattern patterns[] = {
        {0x1400, 16, 48, 5, 9}, {0x1440, 8, 24, 7, 24}, {0x1480, 31, 60, 4, 3}};
    for (const Pattern& p : patterns) {
        std::uint16_t to = p.at;
        for (int i = 0; i < p.notes; ++i) {
            m.ram[to++] = static_cast<std::uint8_t>(p.firstNote + (i * p.step) % 24);
            m.ram[to++] = static_cast<std::uint8_t>(p.frames + i % 3);
        }
        m.ram[to] = 0xFF;
    }
}

// Ten seconds of PAL frames per iteration, after the driver's init.
constexpr int kDriverFrames = 500;

bool playDriver(C64Machine& m) {
    bool returned = callRoutine(m, kDriverInit);
    for (int frame = 0; frame < kDriverFrames; ++frame) {
        returned = callRoutine(m, kDriverPlay) && returned;
    }
    return returned;
}

void BM_InterpreterMusicDriver(benchmark::State& state) {
    auto m = std::make_unique<C64Machine>();
    auto stepped = std::make_unique<C64Machine>();
    loadDriver(*stepped);
    const std::uint64_t initInstructions = steppedCall(*stepped, kDriverInit);
    std::uint64_t playInstructions = 0;
    for (int frame = 0; frame < kDriverFrames; ++frame) {
        playInstructions += steppedCall(*stepped, kDriverPlay);
    }
    const std::uint64_t perIteration = initInstructions + playInstructions;
    loadDriver(*m);
    if (!playDriver(*m) || m->ram != stepped->ram) {
        state.SkipWithError("the driver did not run the same under callRoutine");
    }
    loadDriver(*m);
    for (auto _ : state) {
        benchmark::DoNotOptimize(playDriver(*m));
    }
    state.counters["instructions/s"] = benchmark::Counter(
        static_cast<double>(perIteration) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
    state.counters["instructions/frame"] =
        static_cast<double>(playInstructions) / static_cast<double>(kDriverFrames);
    // The init and every frame, as one call of playDriver runs them: what a
    // callgrind count of the interpreter's host instructions is divided by.
    state.counters["instructions/iteration"] = static_cast<double>(perIteration);
}
BENCHMARK(BM_InterpreterMusicDriver);

// An init that waits for a raster line, which never changes on the minimal
// machine, to the end of its budget: stopped once it is seen to go round the
// same loop, where every one of its 20,000,000 instructions used to run.
// `instructions/call` is what the interpreter ran of them.
void BM_InitWaitingForARasterLine(benchmark::State& state) {
    auto m = std::make_unique<C64Machine>();
    // wait: LDA $D012 ; CMP #$FF ; BNE wait
    const std::uint8_t wait[] = {0xAD, 0x12, 0xD0, 0xC9, 0xFF, 0xD0, 0xF9};
    std::copy(std::begin(wait), std::end(wait), m->ram.begin() + 0x1000);
    std::uint64_t interpreted = 0;
    for (auto _ : state) {
        const CallOutcome outcome = runRoutine(*m, 0x1000);
        if (outcome.returned) state.SkipWithError("the wait returned");
        interpreted = outcome.interpreted;
    }
    state.counters["instructions/call"] = static_cast<double>(interpreted);
}
BENCHMARK(BM_InitWaitingForARasterLine)->Unit(benchmark::kMicrosecond);

// Whole conversions of the example tune, one per iteration.
void convertRepeatedly(benchmark::State& state, TuneMachine& machine,
                       const ConversionRequest& request) {
    const TiaSoundTable sounds;
    for (auto _ : state) {
        Result<Conversion> result = runConversion(request, machine, sounds);
        if (!result) state.SkipWithError(result.message().c_str());
        benchmark::DoNotOptimize(result);
    }
}

void BM_ConvertExampleTune(benchmark::State& state) {
    MinimalMachine machine;
    convertRepeatedly(state, machine, {CORVANE_EXAMPLE_TUNE, 1, static_cast<int>(state.range(0))});
}
BENCHMARK(BM_ConvertExampleTune)->Arg(0)->Arg(15)->ArgName("mask")->Unit(benchmark::kMillisecond);

// The same conversion on the full C64: 1,791 frames at mask 0 (36 seconds
// of C64 time), 28,656 at mask 15 (almost ten minutes). The first run in a
// process also pays for reSID's tables, built once (about 0.35 s), which
// the first repetition shows.
void BM_ConvertExampleTuneOnTheFullC64(benchmark::State& state) {
    FullC64Machine machine;
    convertRepeatedly(state, machine, {CORVANE_EXAMPLE_TUNE, 1, static_cast<int>(state.range(0))});
}
BENCHMARK(BM_ConvertExampleTuneOnTheFullC64)
    ->Arg(0)
    ->Arg(15)
    ->ArgName("mask")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The arrangements side by side, on the example tune: `arrange` is the row
// of kArrangements (0 rotate, 1 audible); `auto` 1 adds the search for the
// best transposition.
const Arrangement& arrangementRow(std::int64_t row) {
    return *kArrangements[static_cast<std::size_t>(row)];
}

void BM_ConvertExampleTuneArranged(benchmark::State& state) {
    MinimalMachine machine;
    convertRepeatedly(state, machine,
                      {CORVANE_EXAMPLE_TUNE,
                       1,
                       static_cast<int>(state.range(0)),
                       &arrangementRow(state.range(1)),
                       {state.range(2) != 0, 0.0}});
    state.SetLabel(std::string(arrangementRow(state.range(1)).name));
}
BENCHMARK(BM_ConvertExampleTuneArranged)
    ->ArgsProduct({{0, 15}, {0, 1}, {0, 1}})
    ->ArgNames({"mask", "arrange", "auto"})
    ->Unit(benchmark::kMillisecond);

// A trace of the example tune, recorded once for the stages after the machine.
Result<SidTrace> exampleTrace(ResolutionMask mask) {
    MinimalMachine machine;
    Result<TuneFile> tune = readTuneFile(CORVANE_EXAMPLE_TUNE);
    if (!tune) return Error{tune.message()};
    return machine.trace(tune.value(), {1, framesFor(mask)});
}

// The arrangement alone: rotate reads one frame per step; audible runs the
// envelopes over every frame, hears each step as a whole, then chooses
// voices and tones.
void BM_ArrangeRecordedTrace(benchmark::State& state) {
    const auto mask = static_cast<ResolutionMask>(state.range(0));
    const Result<SidTrace> trace = exampleTrace(mask);
    if (!trace) {
        state.SkipWithError(trace.message().c_str());
        return;
    }
    const TiaSoundTable sounds;
    for (auto _ : state) {
        if (state.range(1) == 0) {
            benchmark::DoNotOptimize(arrangeRotate(trace.value(), mask, sounds));
        } else {
            benchmark::DoNotOptimize(arrangeAudible(trace.value(), mask, sounds));
        }
    }
    state.SetLabel(std::string(arrangementRow(state.range(1)).name));
}
BENCHMARK(BM_ArrangeRecordedTrace)
    ->ArgsProduct({{0, 15}, {0, 1}})
    ->ArgNames({"mask", "arrange"})
    ->Unit(benchmark::kMicrosecond);

// The fit summary every run adds: the envelopes heard over every frame, then
// one pass over the song.
void BM_FitRecordedTrace(benchmark::State& state) {
    const auto mask = static_cast<ResolutionMask>(state.range(0));
    const Result<SidTrace> trace = exampleTrace(mask);
    if (!trace) {
        state.SkipWithError(trace.message().c_str());
        return;
    }
    const Song song = arrangeRotate(trace.value(), mask, TiaSoundTable());
    const StepFrames steps = kTempo2600.steps(mask, sidClockFor(trace.value().header.clock));
    for (auto _ : state) {
        benchmark::DoNotOptimize(songFit(hearSteps(hearVoices(trace.value()), steps), song));
    }
}
BENCHMARK(BM_FitRecordedTrace)->Arg(0)->Arg(15)->ArgName("mask")->Unit(benchmark::kMicrosecond);

// The example tune converted once at `mask`, for the stages after it.
Result<Conversion> exampleConversion(ResolutionMask mask, bool audible) {
    MinimalMachine machine;
    return runConversion(
        {CORVANE_EXAMPLE_TUNE, 1, mask, &arrangementRow(audible ? 1 : 0), {audible, 0.0}}, machine,
        TiaSoundTable());
}

// The WAV preview of the example tune, made whole in memory as the WAV
// output's bytes: both TIA channels pulse by pulse, the 48-tap low-pass,
// the 16-bit samples. Items are sample frames (a left and a right sample).
void BM_RenderPreviewWav(benchmark::State& state) {
    const Result<Conversion> converted =
        exampleConversion(static_cast<ResolutionMask>(state.range(0)), false);
    if (!converted) {
        state.SkipWithError(converted.message().c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(previewWav(converted.value().song));
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(previewFrameCount(state.range(0))));
}
BENCHMARK(BM_RenderPreviewWav)->Arg(0)->Arg(3)->ArgName("mask")->Unit(benchmark::kMillisecond);

// The CSV of the example tune: 3,582 rows of nine fields.
void BM_StepReportCsv(benchmark::State& state) {
    const Result<Conversion> converted = exampleConversion(0, false);
    if (!converted) {
        state.SkipWithError(converted.message().c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(stepReportCsv(converted.value().song));
    state.SetItemsProcessed(state.iterations() * 2 * kChannelSteps);
}
BENCHMARK(BM_StepReportCsv)->Unit(benchmark::kMicrosecond);

// A run with every output, as a collection's batch makes each tune's: the
// example tune converted with the audible arrangement and the best
// transposition, then the include, the CSV, the WAV, the cartridge, the
// tracker module and its WAV written into a folder of their own.
void BM_WriteEveryOutput(benchmark::State& state) {
    const auto mask = static_cast<ResolutionMask>(state.range(0));
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("corvane-bench-" + std::to_string(::getpid()));
    MinimalMachine machine;
    const TiaSoundTable sounds;
    for (auto _ : state) {
        Result<Conversion> converted = runConversion(
            {CORVANE_EXAMPLE_TUNE, 1, mask, &arrangementRow(1), {true, 0.0}}, machine, sounds);
        if (!converted) {
            state.SkipWithError(converted.message().c_str());
            break;
        }
        std::vector<OutputFile> files;
        for (const OutputChoice& row : outputChoices()) {
            Result<OutputFile> file = outputFile(row, converted.value(), folder / row.batchFile);
            if (!file) {
                state.SkipWithError(file.message().c_str());
                break;
            }
            files.push_back(std::move(file.value()));
        }
        WriteOptions write;
        write.folder = folder;
        if (Status written = writeFilesAtomically(files, write); !written) {
            state.SkipWithError(written.message().c_str());
            break;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_WriteEveryOutput)->Arg(0)->Arg(3)->ArgName("mask")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane

BENCHMARK_MAIN();
