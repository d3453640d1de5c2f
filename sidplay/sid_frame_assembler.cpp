#include "sidplay/sid_frame_assembler.h"

#include <algorithm>
#include <span>
#include <utility>

namespace corvane {
namespace {

// The library's driver sets the volume before it calls init.
constexpr std::uint8_t kVolumeRegister = 24;
constexpr std::uint8_t kDriverVolume = 0x0F;

SidRegisters registersOf(const std::array<std::uint8_t, 32>& chip) {
    return sidRegistersFrom(std::span(chip).first<kSidWriteRegisters>());
}

}  // namespace

SidFrameAssembler::SidFrameAssembler(unsigned frameCycles, std::size_t frames,
                                     const std::array<std::uint8_t, 32>& chip,
                                     std::optional<InitWrites> init)
    : frameCycles_(frameCycles),
      wanted_(frames),
      chip_(chip),
      expected_(std::move(init)),
      initChip_(registersOf(chip)) {
    initKnown_ = !expected_ || expected_->count == 0;
    afterDriver_ = initChip_;
    frame_.playWritten = 0;
    frames_.reserve(frames);
}

void SidFrameAssembler::write(const SidWrite& write) {
    chip_[write.reg & 0x1F] = write.value;
    if (write.reg < 21 && write.value != 0) voicesSet_ = true;
    if (!driverSeen_) {
        driverSeen_ = true;
        if (write.reg == kVolumeRegister && write.value == kDriverVolume) {
            pokeSidRegister(initChip_, write.reg, write.value);
            afterDriver_ = initChip_;
            initFrame_ = frameOf(write.cycle);
            return;
        }
    }
    if (initKnown_) {
        playWrite(write);
    } else {
        initWrite(write);
    }
}

void SidFrameAssembler::initWrite(const SidWrite& write) {
    initWrites_.push_back(write);
    pokeSidRegister(initChip_, write.reg, write.value);
    pokeSidRegister(initOnly_, write.reg, write.value);
    if (write.reg < kSidWriteRegisters) initWritten_ |= SidRegisterSet{1} << write.reg;
    initFrame_ = frameOf(write.cycle);
    if (initWrites_.size() < expected_->count) return;
    // The writes the minimal machine saw init make end as they did there:
    // init ran alike on both machines.
    if (initOnly_ == expected_->sid && initWritten_ == expected_->written) {
        initKnown_ = true;
        initWrites_.clear();
    } else {
        countInitAsPlay();
    }
}

void SidFrameAssembler::countInitAsPlay() {
    initKnown_ = true;
    initChip_ = afterDriver_;
    initWritten_ = 0;
    const std::vector<SidWrite> writes = std::move(initWrites_);
    initWrites_.clear();
    for (const SidWrite& write : writes) playWrite(write);
}

void SidFrameAssembler::playWrite(const SidWrite& write) {
    // The stand-in KERNAL's trap marks the read-only registers; the song
    // begins with a write to the chip.
    if (!start_ && write.reg < kSidWriteRegisters) {
        const std::uint64_t frame = frameOf(write.cycle);
        startAt(frame <= initFrame_ + kLongestInitFrames ? frame : initFrame_);
    }
    endFramesBefore(write.cycle);
    if (!start_ || complete()) return;
    // As the minimal machine's shadow records a play routine's write.
    if (write.reg < kSidWriteRegisters) frame_.playWritten |= SidRegisterSet{1} << write.reg;
    pokeSidRegister(frame_.sid, frame_.gateEvents, write.reg, write.value);
}

void SidFrameAssembler::startAt(std::uint64_t frame) { start_ = frame; }

void SidFrameAssembler::endFramesBefore(std::uint64_t cycle) {
    while (start_ && !complete() && (*start_ + frames_.size() + 1) * frameCycles_ <= cycle) {
        frames_.push_back(frame_);
        frame_.gateEvents = {};
    }
}

void SidFrameAssembler::reached(std::uint64_t cycle) {
    reached_ = std::max(reached_, cycle);
    // A play routine silent this long after init: the song begins where
    // init ended, as far as the writes tell.
    if (!start_ && cycle >= (initFrame_ + kLongestInitFrames + 1) * frameCycles_) {
        if (!initKnown_) countInitAsPlay();
        if (!start_) startAt(initFrame_);
    }
    endFramesBefore(cycle);
}

std::size_t SidFrameAssembler::framesDone() const {
    if (start_) return frames_.size();
    const std::uint64_t frame = frameOf(reached_);
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(frame > initFrame_ ? frame - initFrame_ : 0, wanted_));
}

void SidFrameAssembler::finish(SidTrace& trace) {
    trace.frames = std::move(frames_);
    frames_.clear();
    trace.initSid = initChip_;
}

}  // namespace corvane
