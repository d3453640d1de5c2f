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
// from that build. `attach` listens only on that version, on an object of
// that class and with 64-bit pointers (the layout read); before a caller
// trusts it, the recorder must pass a self-test (`passesSelfTest`: it saw a
// gate switched off and on within one of the library's steps), and the
// caller checks it against the library's own view of the registers after
// every step. Anywhere else it declines or is let go, and the caller falls
// back to what the library shows.
//
//   auto recorder = SidWriteRecorder::attach(sid, player.info().version());  // or nullptr
//   ... player.play(...) ...
//   for (const SidWrite& write : recorder->writes()) ...
//   recorder->clear();
#pragma once

#include <array>
#include <cstdint>
#include <functional>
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

// For tests: a write the recorder is made to miss, as it would were the
// library's writes to take another path. Empty: it misses none.
using SidWriteMiss = std::function<bool(const SidWrite& write)>;

// The self-test's writes to voice 1's control register ($D404): a gate
// switched on, off and on again within one step, which only a recorder that
// sees every write tells from a gate left on.
inline constexpr std::uint8_t kSelfTestRegister = 4;
inline constexpr std::array<std::uint8_t, 3> kSelfTestGates = {0x41, 0x40, 0x41};

class SidWriteRecorder {
  public:
    // Nullptr when this library or this object is not the one the recorder
    // knows.
    static std::unique_ptr<SidWriteRecorder> attach(libsidplayfp::sidemu* sid,
                                                    const char* libraryVersion,
                                                    SidWriteMiss miss = {});

    // Whether the writes recorded over one step that ended before
    // `stepEnd` hold the self-test's gates in order, with cycles that run
    // forward and lie before the step's end.
    bool passesSelfTest(std::uint64_t stepEnd) const;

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
    SidWriteRecorder(libsidplayfp::sidemu* sid, SidWriteMiss miss);

    libsidplayfp::sidemu* sid_;
    SidWriteMiss miss_;
    std::uintptr_t ownTable_ = 0;  // the object's table as the library made it
    std::unique_ptr<Table> table_;
    std::vector<SidWrite> writes_;
};

}  // namespace corvane
