// Where a tune starts over: the first frame from which the SID registers
// repeat one whole section, again and again, to the end of the trace.
//
// A tune's player usually walks its note lists and jumps back to a loop
// point when they end; from then on every frame writes what the frame one
// section earlier wrote. The search compares each frame's registers as the
// chip holds them (chipRegisters) and its gate edges, and takes the shortest
// section that is heard twice in full up to the trace's end and holds at
// least one struck note (a stretch of unchanging silence is no loop). A tune
// that only starts over after more than half the trace is not found: its
// second pass cannot be seen.
//
//   std::optional<TraceLoop> loop = findTraceLoop(trace);
//   if (loop) ... frames [loop->start, loop->start + loop->length) repeat
#pragma once

#include <cstddef>
#include <optional>

#include "emulation/sid_trace.h"

namespace corvane {

struct TraceLoop {
    std::size_t start = 0;   // the first frame of the repeating section
    std::size_t length = 0;  // frames in one pass of it
};

std::optional<TraceLoop> findTraceLoop(const SidTrace& trace);

}  // namespace corvane
