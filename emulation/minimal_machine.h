// The minimal machine as a producer of register traces: RAM, the 6502 and
// the SID's register shadow (c64_machine.h), driven the way the C64 drives a
// tune. The loader places the tune; init runs once for the subtune; the SID
// shadow is cleared (what init wrote is kept apart as the trace's `initSid`,
// and RAM keeps it); then the play routine is called once per frame and the
// shadow is recorded after each call, with the registers written since init.
//
// What the tune does that this machine does not model becomes a warning
// beside the trace. A play routine that never returns is an error naming the
// play address and the call.
#pragma once

#include <memory>

#include "emulation/c64_machine.h"
#include "emulation/cpu6502.h"
#include "emulation/sid_trace.h"

namespace corvane {

class MinimalMachine final : public TuneMachine {
  public:
    explicit MinimalMachine(std::uint64_t budget = kCallInstructionBudget, TraceWatch watch = {})
        : machine_(std::make_unique<C64Machine>()), budget_(budget), watch_(std::move(watch)) {}

    Result<SidTrace> trace(const TuneFile& tune, const TraceRequest& request) override;

    // The machine as the last run left it.
    C64Machine& machine() { return *machine_; }

  private:
    std::unique_ptr<C64Machine> machine_;
    std::uint64_t budget_;
    TraceWatch watch_;
};

// The accumulator value the init routine is called with: (subtune - 1) AND $FF.
std::uint8_t subtuneAccumulator(int subtune);

}  // namespace corvane
