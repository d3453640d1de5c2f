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
// The trace is of the minimal machine's kind (sid_frame_assembler.h): one
// `SidFrame` per video frame (19,656 cycles PAL, 17,095 NTSC) from the one
// in which the play routine first writes, each holding what play wrote by
// the frame's end and every gate edge within it; `initSid` is the SID as
// init left it. The writes come from a recorder on the library's reSID
// (sid_write_recorder.h), each with its cycle. Where the library is not the
// one the recorder knows, the writes are the registers' changes between
// the library's steps (about 4,600 cycles, a quarter of a frame), init's
// count as play's, and a warning says so.
//
// Machines may run on several threads at once, each on its own tune; they
// take turns only while a tune is read and loaded (the library is not safe
// for more).
//
// The library prints nothing; the run reports its progress through the
// callback, if any, and its findings as warnings or an error.
//
//   FullC64Options options;
//   options.watch.progress = [](std::size_t done, std::size_t total) { ... };
//   FullC64Machine machine(options);
//   Result<Conversion> done = runConversion({"tune.sid", 1, 0}, machine, sounds);
#pragma once

#include <cstddef>
#include <functional>
#include <utility>

#include "emulation/sid_trace.h"
#include "sidplay/c64_roms.h"
#include "sidplay/sid_write_recorder.h"

namespace corvane {

struct FullC64Options {
    C64RomImages roms;  // empty images: the library's stand-ins
    // Its progress, and a stop that ends the run between two steps.
    TraceWatch watch;
    // For tests: writes the recorder is made to miss (sid_write_recorder.h).
    SidWriteMiss missedWrites;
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
