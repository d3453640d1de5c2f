// How fast the emulated C64 runs a tune, how long a whole conversion takes,
// and what each arrangement costs of it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "conversion/audible_arrangement.h"
#include "conversion/conversion_run.h"
#include "conversion/song_fit.h"
#include "emulation/cpu6502.h"
#include "emulation/minimal_machine.h"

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

std::uint64_t instructionsPerCall(C64Machine& m) {
    std::uint64_t executed = 0;
    while (!callRoutine(m, 0x1000, 0, 0, 0, executed)) ++executed;
    return executed;
}

void BM_InterpreterBusyPlayRoutine(benchmark::State& state) {
    auto m = std::make_unique<C64Machine>();
    loadBusyPlay(*m);
    const std::uint64_t perCall = instructionsPerCall(*m);
    for (auto _ : state) {
        benchmark::DoNotOptimize(callRoutine(*m, 0x1000));
    }
    state.counters["instructions/s"] =
        benchmark::Counter(static_cast<double>(perCall) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["instructions/call"] = static_cast<double>(perCall);
}
BENCHMARK(BM_InterpreterBusyPlayRoutine);

void BM_ConvertExampleTune(benchmark::State& state) {
    MinimalMachine machine;
    const TiaSoundTable sounds;
    const ConversionRequest request{CORVANE_EXAMPLE_TUNE, 1, static_cast<int>(state.range(0))};
    for (auto _ : state) {
        Result<Conversion> result = runConversion(request, machine, sounds);
        if (!result) state.SkipWithError(result.message().c_str());
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ConvertExampleTune)->Arg(0)->Arg(15)->ArgName("mask")->Unit(benchmark::kMillisecond);

// The two arrangements side by side, on the example tune: `arrange` 0 is
// rotate, 1 audible; `auto` 1 adds the search for the best transposition.
const char* arrangementName(std::int64_t arrangement) {
    return arrangement == 0 ? "rotate" : "audible";
}

void BM_ConvertExampleTuneArranged(benchmark::State& state) {
    MinimalMachine machine;
    const TiaSoundTable sounds;
    const ConversionRequest request{
        CORVANE_EXAMPLE_TUNE,
        1,
        static_cast<int>(state.range(0)),
        state.range(1) == 0 ? Arrangement::Rotate : Arrangement::Audible,
        {state.range(2) != 0, 0.0}};
    for (auto _ : state) {
        Result<Conversion> result = runConversion(request, machine, sounds);
        if (!result) state.SkipWithError(result.message().c_str());
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(arrangementName(state.range(1)));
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
// envelopes over every frame, then chooses voices and tones.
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
    state.SetLabel(arrangementName(state.range(1)));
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
    for (auto _ : state) benchmark::DoNotOptimize(songFit(trace.value(), song));
}
BENCHMARK(BM_FitRecordedTrace)->Arg(0)->Arg(15)->ArgName("mask")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvane

BENCHMARK_MAIN();
