// The register trace: what a tune wrote to the SID, frame by frame.
//
// A machine runs the tune and hands over one `SidFrame` per play call (per
// video frame): the SID's 25 write-only registers as they stand after that
// call, and per voice whether the gate bit was switched on and/or off during
// it, so an envelope can see a note retriggered within one frame. The trace
// is what every later stage reads; nothing after it runs 6502 code.
//
// The minimal machine clears its shadow after init, so a frame shows only
// what the play routine wrote: the classic reading, which `rotate` keeps.
// The chip itself keeps what init wrote (the volume, the envelopes a tune
// sets once): `initSid` holds it, and a frame's `playWritten` says which
// registers the play routine has written since; the rest still hold their
// `initSid` value. A machine that records the chip as it is leaves
// `playWritten` at every register. `chipRegisters` puts the two together.
//
//   MinimalMachine machine;                       // or the full C64
//   Result<TuneFile> tune = readTuneFile("tune.sid");
//   Result<SidTrace> trace = machine.trace(tune.value(), {.subtune = 1, .frames = 1791});
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"
#include "emulation/psid_header.h"
#include "emulation/sid_registers.h"
#include "emulation/tune_file.h"

namespace corvane {

struct SidFrame {
    SidRegisters sid;
    std::array<std::uint8_t, kSidVoices> gateEvents{};
    SidRegisterSet playWritten = kEverySidRegister;

    bool operator==(const SidFrame&) const = default;
};

// Which machine recorded a trace, where one machine chose it for the tune
// (`--machine auto`): its name in the machine table, and why, worded to
// follow "on the full C64: " ("the tune is CIA-timed"); empty where the
// tune ran on the machine asked for.
struct PlayedOn {
    std::string machine;
    std::string reason;

    bool chosen() const { return !machine.empty(); }
};

// One SID of a tune that plays on several, recorded apart: its own
// registers frame by frame, as `frames` and `initSid` hold the first's.
struct SidChipTrace {
    std::uint16_t address = 0xD400;
    SidRegisters initSid;
    std::vector<SidFrame> frames;
    // The calls (init's and the play routine's) that changed its registers:
    // 0 for a SID the tune never wrote.
    std::uint64_t writes = 0;
};

struct SidTrace {
    PsidHeader header;
    int subtune = 1;
    // One per play call on a machine that calls play, one per video frame
    // on one that runs the C64's own interrupts; in order.
    std::vector<SidFrame> frames;
    SidRegisters initSid;  // the SID as init left it
    // What the run did that may make its result differ from a real C64's,
    // one sentence each.
    std::vector<Warning> warnings;
    // The machine found why nothing will sound (no play routine, no voice
    // ever set) and said so among the warnings.
    bool silenceExplained = false;
    PlayedOn playedOn;
    // For a tune whose header names more than one SID: every SID apart, the
    // first at $D400 first, each with as many frames as `frames`; empty for
    // one SID. On the minimal machine `frames` is its SID window, where every
    // write from $D400 to $D7FF lands on the first SID's registers (as the
    // classic reading, which `rotate` keeps, has always heard them); here the
    // first SID has only its own.
    std::vector<SidChipTrace> chips;
    // `frames` is a SID window that mirrors every write from $D400 to $D7FF
    // onto the first SID's registers (the minimal machine's), not the first
    // SID alone.
    bool mirroredWindow = false;
};

// The registers as the chip holds them at a frame.
inline SidRegisters chipRegisters(const SidTrace& trace, const SidFrame& frame) {
    return mixSidRegisters(frame.sid, trace.initSid, frame.playWritten);
}

// Called once per recorded frame: frames done so far, frames requested.
using TraceProgress = std::function<void(std::size_t done, std::size_t total)>;

// How a front end follows a run on another thread: its progress, and a flag
// that, once set, ends the run between two frames with `traceStopped()`.
struct TraceWatch {
    TraceProgress progress;
    const std::atomic<bool>* stop = nullptr;

    bool stopped() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }
};

inline Error traceStopped() {
    return Error{"the conversion was stopped before its end", Remedy::None, Failure::Failed};
}

struct TraceRequest {
    int subtune = 1;         // counted from 1; init gets (subtune - 1) AND $FF
    std::size_t frames = 0;  // play calls to record
};

// A machine that runs tunes into traces. Each conversion uses its own.
class TuneMachine {
  public:
    virtual ~TuneMachine() = default;
    virtual Result<SidTrace> trace(const TuneFile& tune, const TraceRequest& request) = 0;
};

}  // namespace corvane
