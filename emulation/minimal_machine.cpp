#include "emulation/minimal_machine.h"

#include <span>

#include "common/text.h"
#include "emulation/psid_loader.h"

namespace corvane {
namespace {

// The SIDs a tune plays on, each followed apart: its registers are the RAM
// behind them here (every address is RAM, and a store into a SID's 32 bytes
// lands there and nowhere else), read after each call. What init left is
// each SID's `initSid`; a frame holds the whole chip, and a gate edge shows
// as a change of the gate bit from the frame before (two edges within one
// play call are not seen apart here).
class SidChips {
  public:
    SidChips(const PsidHeader& header, const C64Machine& m) {
        for (const std::uint16_t at : {std::uint16_t{0xD400}, header.secondSid, header.thirdSid}) {
            if (at == 0) continue;
            chips_.push_back({at, {}, {}, 0});
            loaded_.push_back(read(m, at));
        }
    }

    bool any() const { return chips_.size() > 1; }

    void initDone(const C64Machine& m) {
        for (std::size_t c = 0; c < chips_.size(); ++c) {
            chips_[c].initSid = read(m, chips_[c].address);
            if (!(chips_[c].initSid == loaded_[c])) ++chips_[c].writes;
            last_.push_back(chips_[c].initSid);
        }
    }

    void frameDone(const C64Machine& m) {
        for (std::size_t c = 0; c < chips_.size(); ++c) {
            SidFrame frame;
            frame.sid = read(m, chips_[c].address);
            for (std::size_t v = 0; v < kSidVoices; ++v) {
                frame.gateEvents[v] =
                    gateEdge(last_[c].voices[v].control, frame.sid.voices[v].control);
            }
            if (!(frame.sid == last_[c])) ++chips_[c].writes;
            last_[c] = frame.sid;
            chips_[c].frames.push_back(frame);
        }
    }

    std::vector<SidChipTrace> take() { return std::move(chips_); }

  private:
    static SidRegisters read(const C64Machine& m, std::uint16_t at) {
        return sidRegistersFrom(std::span(m.ram).subspan(at).first<kSidWriteRegisters>());
    }

    std::vector<SidChipTrace> chips_;
    std::vector<SidRegisters> loaded_;
    std::vector<SidRegisters> last_;
};

}  // namespace

std::uint8_t subtuneAccumulator(int subtune) {
    // Unsigned arithmetic: subtune INT_MIN must not overflow.
    return static_cast<std::uint8_t>(static_cast<unsigned>(subtune) - 1u);
}

Result<SidTrace> MinimalMachine::trace(const TuneFile& tune, const TraceRequest& request) {
    C64Machine& m = *machine_;
    m.deviations = ModelDeviations{};
    Result<PsidLoad> loaded = loadPsid(m, tune, budget_);
    if (!loaded) return Error{loaded.message()};
    const PsidAddresses addresses = loaded.value().addresses;

    SidTrace trace;
    trace.header = std::move(loaded.value().header);
    trace.subtune = request.subtune;
    trace.warnings = std::move(loaded.value().warnings);
    const int songs = trace.header.songs;
    if (songs > 0 && (request.subtune < 1 || request.subtune > songs)) {
        // The init routine decides what an unknown song number does; say so.
        trace.warnings.insert(
            trace.warnings.begin(),
            Warning{"the tune has " + std::to_string(songs) + (songs == 1 ? " song" : " songs") +
                        "; subtune " + std::to_string(request.subtune) + " is not one of them",
                    Remedy::None});
    }
    if (trace.header.isCiaTimed(request.subtune)) {
        // The tune's init sets CIA 1's timer, and a C64 calls play each time
        // it runs out; here nothing runs out.
        trace.warnings.push_back(
            {"the header says song " + std::to_string(request.subtune) +
                 " is timed by a CIA timer: the tune sets its own play rate, but this machine "
                 "calls play once a frame, so its tempo may be wrong (the full C64 plays it at "
                 "the rate the tune sets)",
             Remedy::FullC64, "is CIA-timed"});
    }

    // A tune on several SIDs: the RAM of each, as the loader left it.
    SidChips chips(trace.header, m);

    // An init that already stayed in its own loop for the loader is reported
    // once, by the loader.
    const bool initReturned =
        callRoutine(m, addresses.init, subtuneAccumulator(request.subtune), 0, 0, budget_);
    if (!initReturned && !loaded.value().initStopped) {
        trace.warnings.push_back(
            {"the init routine at " + hexAddress(addresses.init) + " did not return within " +
                 groupedNumber(budget_) + " instructions for subtune " +
                 std::to_string(request.subtune) +
                 "; it had entered a loop of its own, and the conversion went on "
                 "from there",
             Remedy::FullC64, "stays in a loop of its own after init"});
    }
    if (addresses.play == 0) {
        trace.warnings.push_back(
            {"the tune's play address is 0 and its init routine set no interrupt vector, so no "
             "play routine ran and every line is SILENT",
             Remedy::FullC64, "installs no play routine the minimal machine can find"});
        trace.silenceExplained = true;
    }
    // What init wrote to the SID leaves the frames' shadow (RAM keeps it);
    // the trace keeps it apart for a model of what the chip sounds like.
    trace.initSid = m.sid();
    m.resetSidState();
    if (chips.any()) chips.initDone(m);

    trace.frames.reserve(request.frames);
    for (std::size_t frame = 0; frame < request.frames; ++frame) {
        if (watch_.stopped()) return traceStopped();
        m.beginFrame();
        if (!callRoutine(m, addresses.play, 0, 0, 0, budget_)) {
            // Most such routines wait on the VIC or a CIA, or run code this
            // machine does not: the full C64 may play them.
            return Error{"tune \"" + tune.name + "\": the play routine at " +
                             hexAddress(addresses.play) + " did not return within " +
                             groupedNumber(budget_) + " instructions on play call " +
                             groupedNumber(frame + 1) + " of " + groupedNumber(request.frames),
                         Remedy::FullC64, Failure::Failed};
        }
        trace.frames.push_back({m.sid(), m.gateEvents(), m.sidWritten()});
        if (chips.any()) chips.frameDone(m);
        if (watch_.progress) watch_.progress(frame + 1, request.frames);
    }
    for (Warning& warning : deviationWarnings(m.deviations)) {
        trace.warnings.push_back(std::move(warning));
    }
    if (chips.any()) {
        trace.chips = chips.take();
        trace.mirroredWindow = true;
    }
    return trace;
}

}  // namespace corvane
