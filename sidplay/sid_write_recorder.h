// Every write the 6510 makes to the first SID while libsidplayfp runs a
// tune, with the cycle the write lands on.
//
// libsidplayfp shows the SID only as the last value written to each
// register, and only between the steps in which it runs the machine (about
// a quarter of a frame): a gate switched off and on again within a step is
// lost. Its SID emulations are its own classes, and the headers it installs
// do not declare them, so a SID emulation of Corvane's own cannot be handed
// to it. What is possible is to listen at the one door every write goes
// through: the register write of the reSID emulation the library made. The
// recorder puts its own entry in that object's table of virtual functions,
// which notes the write and passes it on unchanged; reSID still makes the
// sound and answers every read.
//
// This leans on the layout of libsidplayfp 2.4.2's reSID emulation (the
// order of its virtual functions, where it keeps the chip's clock), read
// from that build. `attach` listens only on that version and on an object of
// that class, and a caller checks the recorder against the library's own
// view of the registers after every step (`matches`). Anywhere else it
// declines, and the caller falls back to what the library shows.
//
//   auto recorder = SidWriteRecorder::attach(sid, player.info().version());  // or nullptr
//   ... player.play(...) ...
//   for (const SidWrite& write : recorder->writes()) ...
//   recorder->clear();
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace libsidplayfp {
class sidemu;
}

namespace corvane {

struct SidWrite {
    std::uint64_t cycle = 0;  // of the 6510's clock, counted from the C64's reset
    std::uint8_t reg = 0;     // 0-31
    std::uint8_t value = 0;
};

class SidWriteRecorder {
  public:
    // Nullptr when this library or this object is not the one the recorder
    // knows.
    static std::unique_ptr<SidWriteRecorder> attach(libsidplayfp::sidemu* sid,
                                                    const char* libraryVersion);

    // Gives the object its own table back.
    ~SidWriteRecorder();
    SidWriteRecorder(const SidWriteRecorder&) = delete;
    SidWriteRecorder& operator=(const SidWriteRecorder&) = delete;

    // The writes since the last `clear`, in the order the 6510 made them.
    const std::vector<SidWrite>& writes() const { return writes_; }
    void clear() { writes_.clear(); }

    // The cycle the chip has been brought up to: after one of the library's
    // steps, the cycle the step ended at.
    std::uint64_t cycle() const;

    // Called by the recorder's entry in the object's table.
    struct Table;
    void note(std::uint8_t reg, std::uint8_t value);

  private:
    explicit SidWriteRecorder(libsidplayfp::sidemu* sid);

    libsidplayfp::sidemu* sid_;
    std::uintptr_t ownTable_ = 0;  // the object's table as the library made it
    std::unique_ptr<Table> table_;
    std::vector<SidWrite> writes_;
};

}  // namespace corvane
