// The full C64 as a producer of register traces: libsidplayfp, the field's
// reference emulation, runs the tune on a 6510 with every opcode (decimal
// mode included), the two CIAs, the VIC and its raster interrupt, the PLA's
// banking and reSID for the chip. The KERNAL is the musician's image or
// Corvane's stand-in (stand_in_kernal.h), which serves the interrupt exits
// and the jump table and turns a jump anywhere else into an error naming the
// address.
// PSID and RSID tunes run as a C64 runs them: init once for the song, then
// whatever the tune's interrupts do (the video frame or a CIA timer, at the
// rate the tune sets). The C64 is PAL or NTSC as the header says, PAL when
// it does not say.
//
// The trace holds one `SidFrame` per video frame (19,656 cycles PAL, 17,095
// NTSC), the first starting at power-on, each the chip as it is: what init
// wrote stays in the frames (`playWritten` is every register, and `initSid`
// is not used). What the library shows of the SID is the last value written
// to each register, seen between the steps in which it runs the machine
// (5,000 of its events, about 4,600 cycles, a quarter of a frame). A frame's
// registers are those after the last step that surely ended inside it; a
// plain tune, whose play routine runs at the frame's start, has finished its
// work by then, so its frames match the minimal machine's play calls one for
// one. The gate edges of a frame are the changes of the gate bits from step
// to step: a gate switched off and on again within one step is not seen,
// unlike on the minimal machine, which sees every write.
//
// Machines may run on several threads at once, each on its own tune; they
// take turns only while a tune is read and loaded (the library is not safe
// for more).
//
// The library prints nothing; the run reports its progress through the
// callback, if any, and its findings as warnings or an error.
//
//   FullC64Options options;
//   options.progress = [](std::size_t done, std::size_t total) { ... };
//   FullC64Machine machine(options);
//   Result<Conversion> done = runConversion({"tune.sid", 1, 0}, machine, sounds);
#pragma once

#include <cstddef>
#include <functional>
#include <utility>

#include "emulation/sid_trace.h"
#include "sidplay/c64_roms.h"

namespace corvane {

// Called once per recorded frame: frames done so far, frames requested.
using TraceProgress = std::function<void(std::size_t done, std::size_t total)>;

struct FullC64Options {
    C64RomImages roms;  // empty images: the library's stand-ins
    TraceProgress progress;
};

class FullC64Machine final : public TuneMachine {
  public:
    explicit FullC64Machine(FullC64Options options = {}) : options_(std::move(options)) {}

    Result<SidTrace> trace(const TuneFile& tune, const TraceRequest& request) override;

  private:
    FullC64Options options_;
};

// Cycles of one video frame: 312 lines of 63 cycles (PAL), 263 of 65 (NTSC).
inline constexpr unsigned kPalFrameCycles = 19'656;
inline constexpr unsigned kNtscFrameCycles = 17'095;

}  // namespace corvane
