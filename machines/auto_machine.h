// `--machine auto`: each tune on the machine it needs. The tune runs on the
// minimal machine first; where that run warns that the tune leaves the
// minimal machine's model (a warning with `leavesModel`: a CIA timer, the
// KERNAL, reads of the VIC or CIAs, opcodes or modes it does not have), or
// where its play routine never returns there, the same trace is taken on the
// full C64 instead, and the minimal machine's warnings go with its run.
// Anything else the minimal run says (a subtune the tune does not have) is
// about the tune, and stays. A minimal run in which no voice is heard, with
// no such warning, is asked of the full C64 as well: a tune may wait on what
// the minimal machine does not have without a warning (the SID's third
// oscillator reads as memory here); the full C64's trace is taken where it
// hears a voice, and a tune silent there too stays on the minimal machine.
// A file no machine can read is refused as it is, without a second run.
//
// The trace says which machine recorded it and why (`SidTrace::playedOn`).
// Where the full C64 cannot play a tune the minimal machine played with
// warnings, the minimal machine's trace stands, with a warning saying why
// the full C64 did not.
//
//   AutoMachine machine(settings);
//   Result<Conversion> done = runConversion(request, machine, sounds);
//   std::cout << playedOnText(done.value().playedOn);  // "on the full C64: the tune is CIA-timed"
#pragma once

#include <string>
#include <vector>

#include "emulation/sid_trace.h"
#include "machines/machine_table.h"

namespace corvane {

class AutoMachine final : public TuneMachine {
  public:
    explicit AutoMachine(MachineSettings settings) : settings_(std::move(settings)) {}

    Result<SidTrace> trace(const TuneFile& tune, const TraceRequest& request) override;

  private:
    MachineSettings settings_;
};

// Why the minimal machine's warnings send a tune to the full C64: "the tune
// is CIA-timed and reads the CIA ($DC0D)", each thing the tune did once, in
// the warnings' order; empty when none of them does.
std::string fullC64Reason(const std::vector<Warning>& warnings);

// Where a chosen machine played, for a success line or a summary: "on the
// full C64: the tune is CIA-timed", "on the minimal machine"; empty where no
// machine was chosen.
std::string playedOnText(const PlayedOn& playedOn);

}  // namespace corvane
