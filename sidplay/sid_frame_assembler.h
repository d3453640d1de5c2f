// The full C64's SID writes as a register trace of the minimal machine's
// kind: frames that hold what the play routine wrote, with every gate edge,
// and the SID as init left it.
//
// Writes come in as the 6510 made them, each with its cycle. The first is
// the library's driver setting the volume to 15 before it calls init; the
// next ones are init's, as many as the minimal machine saw init make (when
// it could run init and the full C64's first writes end the same way; else
// every write after the driver's counts as play's). The rest are the play
// routine's, however the tune calls it.
//
// A frame is one video frame (19,656 cycles PAL, 17,095 NTSC) counted from
// the C64's reset. The trace starts with the frame in which the play
// routine first writes: the library calls play at once after init returns
// and then once a frame, so a long init makes no empty frames before the
// song, and frame k holds play call k + 1 as on the minimal machine. A play
// routine that stays silent far longer after init (kLongestInitFrames)
// starts the trace at init's last write instead.
//
//   SidFrameAssembler frames(kPalFrameCycles, 1791, chipAtReset, initWrites);
//   for each step: frames.write(w) for its writes, then frames.reached(stepEnd);
//   until frames.complete(); then frames.finish(trace).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "emulation/sid_trace.h"
#include "sidplay/sid_write_recorder.h"

namespace corvane {

// What init writes to the SID, as the minimal machine runs it.
struct InitWrites {
    std::uint64_t count = 0;  // writes, mirrors and read-only registers included
    SidRegisters sid;         // the registers as init left them, from zero
    SidRegisterSet written = 0;
};

inline constexpr std::size_t kLongestInitFrames = 25;  // half a second PAL

class SidFrameAssembler {
  public:
    // `chip` is the 32 registers as the library reports them before the
    // tune starts.
    SidFrameAssembler(unsigned frameCycles, std::size_t frames,
                      const std::array<std::uint8_t, 32>& chip, std::optional<InitWrites> init);

    void write(const SidWrite& write);
    // The machine has run up to `cycle`: the frames that ended by then are done.
    void reached(std::uint64_t cycle);

    bool complete() const { return frames_.size() == wanted_; }
    // Frames done, counting from the tune's start while it is not yet known
    // where the song begins.
    std::size_t framesDone() const;
    // The frames are counted from where the song begins.
    bool started() const { return start_.has_value(); }
    // The video frame (from the C64's reset) the song begins in, once known.
    std::optional<std::uint64_t> startFrame() const { return start_; }
    // The 32 registers as last written, for comparing with the library's view.
    const std::array<std::uint8_t, 32>& chip() const { return chip_; }
    // Some voice register was ever set to a value other than zero.
    bool voicesSet() const { return voicesSet_; }

    // The frames and the SID as init left it.
    void finish(SidTrace& trace);

  private:
    void initWrite(const SidWrite& write);
    void playWrite(const SidWrite& write);
    void countInitAsPlay();
    void startAt(std::uint64_t frame);
    void endFramesBefore(std::uint64_t cycle);
    std::uint64_t frameOf(std::uint64_t cycle) const { return cycle / frameCycles_; }

    unsigned frameCycles_;
    std::size_t wanted_;
    std::array<std::uint8_t, 32> chip_;
    std::optional<InitWrites> expected_;
    bool driverSeen_ = false;
    bool initKnown_ = false;  // which writes are init's is settled
    bool voicesSet_ = false;

    SidRegisters initChip_;  // the driver's and init's writes
    SidRegisters afterDriver_;
    SidRegisters initOnly_;  // init's alone, for comparing with the minimal machine
    SidRegisterSet initWritten_ = 0;
    std::vector<SidWrite> initWrites_;
    std::uint64_t initFrame_ = 0;  // the frame of init's last write

    std::optional<std::uint64_t> start_;  // the frame the song begins in
    std::uint64_t reached_ = 0;
    SidFrame frame_;  // the frame being written
    std::vector<SidFrame> frames_;
};

}  // namespace corvane
