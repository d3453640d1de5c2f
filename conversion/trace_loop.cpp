#include "conversion/trace_loop.h"

#include <cstdint>
#include <vector>

namespace corvane {
namespace {

// One number per frame, so two frames are compared in one step; frames that
// share a number are then compared register by register.
std::uint64_t frameHash(const SidRegisters& sid, const SidFrame& frame) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](std::uint64_t value) {
        h ^= value;
        h *= 0x100000001b3ull;
    };
    for (const SidVoiceRegs& v : sid.voices) {
        mix(v.freq);
        mix(v.pulse);
        mix(v.control);
        mix(v.attackDecay);
        mix(v.sustainRelease);
    }
    mix(sid.cutoffLow);
    mix(sid.cutoffHigh);
    mix(sid.resonanceRouting);
    mix(sid.modeVolume);
    for (std::uint8_t events : frame.gateEvents) mix(events);
    return h;
}

}  // namespace

std::optional<TraceLoop> findTraceLoop(const SidTrace& trace) {
    const std::size_t n = trace.frames.size();
    std::vector<SidRegisters> chip(n);
    std::vector<std::uint64_t> hash(n);
    // Frames where some voice's gate was switched on: a note was struck.
    std::vector<std::size_t> struckBefore(n + 1, 0);
    for (std::size_t f = 0; f < n; ++f) {
        chip[f] = chipRegisters(trace, trace.frames[f]);
        hash[f] = frameHash(chip[f], trace.frames[f]);
        bool struck = false;
        for (std::uint8_t events : trace.frames[f].gateEvents) {
            struck = struck || (events & kGateSwitchedOn) != 0;
        }
        struckBefore[f + 1] = struckBefore[f] + (struck ? 1 : 0);
    }
    auto same = [&](std::size_t a, std::size_t b) {
        return hash[a] == hash[b] && chip[a] == chip[b] &&
               trace.frames[a].gateEvents == trace.frames[b].gateEvents;
    };
    for (std::size_t length = 1; 2 * length <= n; ++length) {
        // Walk back from the end while each frame repeats the one a section
        // before it.
        std::size_t start = n - length;
        while (start > 0 && same(start - 1, start - 1 + length)) --start;
        if (n - start < 2 * length) continue;
        if (struckBefore[start + length] == struckBefore[start]) continue;
        return TraceLoop{start, length};
    }
    return std::nullopt;
}

}  // namespace corvane
