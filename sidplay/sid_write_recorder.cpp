#include "sidplay/sid_write_recorder.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <typeinfo>
#include <utility>

namespace corvane {
namespace {

// What was read from libsidplayfp 2.4.2's reSID emulation
// (libsidplayfp::ReSID, 128 bytes): its table holds 13 virtual functions,
// the first the register write every store to $D400-$D7FF ends in (it keeps
// the value for the library's register view, then clocks reSID up to the
// 6510's cycle and writes the chip); the chip's clock, the cycle reSID has
// been brought to, is the 64-bit count at byte 56.
constexpr const char* kKnownVersion = "2.4.2";
constexpr const char* kKnownClass = "N12libsidplayfp5ReSIDE";
constexpr std::size_t kVirtualFunctions = 13;
constexpr std::size_t kChipClockAt = 0x38;

// A member function of the Itanium C++ ABI, called as a plain function
// with the object first.
using RegisterWrite = void (*)(void* sid, std::uint_least16_t address, std::uint8_t value);

std::uintptr_t tableAddressOf(const void* object) {
    std::uintptr_t table = 0;
    std::memcpy(&table, object, sizeof table);
    return table;
}

void setTableAddress(void* object, std::uintptr_t table) {
    std::memcpy(object, &table, sizeof table);
}

}  // namespace

// A copy of the object's table with the register write replaced, and,
// before it where the ABI keeps the class's offset and type, what the
// replacement needs to find its way back.
struct SidWriteRecorder::Table {
    SidWriteRecorder* recorder = nullptr;
    std::uintptr_t originalWrite = 0;
    std::uintptr_t offsetToTop = 0;
    std::uintptr_t typeInfo = 0;
    std::array<std::uintptr_t, kVirtualFunctions> functions{};
};
static_assert(offsetof(SidWriteRecorder::Table, functions) ==
              offsetof(SidWriteRecorder::Table, typeInfo) + sizeof(std::uintptr_t));

namespace {

void recordedWrite(void* sid, std::uint_least16_t address, std::uint8_t value) {
    const auto* table = reinterpret_cast<const SidWriteRecorder::Table*>(
        tableAddressOf(sid) - offsetof(SidWriteRecorder::Table, functions));
    std::bit_cast<RegisterWrite>(table->originalWrite)(sid, address, value);
    // Only the low five address bits reach the chip.
    table->recorder->note(static_cast<std::uint8_t>(address & 0x1F), value);
}

}  // namespace

std::unique_ptr<SidWriteRecorder> SidWriteRecorder::attach(libsidplayfp::sidemu* sid,
                                                           const char* libraryVersion,
                                                           SidWriteMiss miss) {
    // The offsets above were read from a 64-bit build.
    if constexpr (sizeof(void*) != 8) return nullptr;
    if (sid == nullptr || libraryVersion == nullptr ||
        std::strcmp(libraryVersion, kKnownVersion) != 0) {
        return nullptr;
    }
    const auto* own = reinterpret_cast<const std::uintptr_t*>(tableAddressOf(sid));
    const auto* type = reinterpret_cast<const std::type_info*>(own[-1]);
    if (std::strcmp(type->name(), kKnownClass) != 0) return nullptr;
    return std::unique_ptr<SidWriteRecorder>(new SidWriteRecorder(sid, std::move(miss)));
}

SidWriteRecorder::SidWriteRecorder(libsidplayfp::sidemu* sid, SidWriteMiss miss)
    : sid_(sid),
      miss_(std::move(miss)),
      ownTable_(tableAddressOf(sid)),
      table_(std::make_unique<Table>()) {
    const auto* own = reinterpret_cast<const std::uintptr_t*>(ownTable_);
    table_->recorder = this;
    table_->originalWrite = own[0];
    table_->offsetToTop = own[-2];
    table_->typeInfo = own[-1];
    std::memcpy(table_->functions.data(), own, sizeof table_->functions);
    table_->functions[0] = std::bit_cast<std::uintptr_t>(&recordedWrite);
    setTableAddress(sid_, reinterpret_cast<std::uintptr_t>(table_->functions.data()));
}

SidWriteRecorder::~SidWriteRecorder() { setTableAddress(sid_, ownTable_); }

void SidWriteRecorder::note(std::uint8_t reg, std::uint8_t value) {
    const SidWrite write{cycle(), reg, value};
    if (miss_ && miss_(write)) return;
    writes_.push_back(write);
}

bool SidWriteRecorder::passesSelfTest(std::uint64_t stepEnd) const {
    std::size_t seen = 0;
    std::uint64_t last = 0;
    for (const SidWrite& write : writes_) {
        if (write.cycle < last || write.cycle >= stepEnd) return false;
        last = write.cycle;
        if (seen < kSelfTestGates.size() && write.reg == kSelfTestRegister &&
            write.value == kSelfTestGates[seen]) {
            ++seen;
        }
    }
    return seen == kSelfTestGates.size();
}

std::uint64_t SidWriteRecorder::cycle() const {
    std::int64_t clock = 0;
    std::memcpy(&clock, reinterpret_cast<const char*>(sid_) + kChipClockAt, sizeof clock);
    return static_cast<std::uint64_t>(clock);
}

}  // namespace corvane
