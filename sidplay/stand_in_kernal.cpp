#include "sidplay/stand_in_kernal.h"

#include <cstddef>
#include <initializer_list>

namespace corvane {
namespace {

// Routines at the addresses a tune knows them by, hand-assembled.
struct Routine {
    std::uint16_t at;
    std::initializer_list<std::uint8_t> bytes;
};

// clang-format off
const Routine kRoutines[] = {
    {0xEA31, {0x20, 0xEA, 0xFF,    // interrupt end: JSR $FFEA   UDTIM, the jiffy clock
              0x20, 0x87, 0xEA,    // $EA34: JSR $EA87           the keyboard scan
              0x4C, 0x7E, 0xEA}},  //   JMP $EA7E
    {0xEA7E, {0xAD, 0x0D, 0xDC,    // LDA $DC0D   reading acknowledges CIA 1's interrupt
              0x68,                // $EA81: PLA
              0xA8,                //   TAY
              0x68,                //   PLA
              0xAA,                //   TAX
              0x68,                //   PLA
              0x40}},              //   RTI
    {0xEA87, {0x18,                // the keyboard scan: CLC
              0x60}},              //   RTS
    {0xFE43, {0x78,                // NMI: SEI
              0x6C, 0x18, 0x03}},  //   JMP ($0318)
    {0xFEBC, {0x68,                // NMI end: PLA   the tune's handler pushed A, X and Y
              0xA8,                //   TAY
              0x68,                //   PLA
              0xAA,                //   TAX
              0x68,                //   PLA
              0x40}},              //   RTI
    {0xFF48, {0x48,                // IRQ: PHA
              0x8A,                //   TXA
              0x48,                //   PHA
              0x98,                //   TYA
              0x48,                //   PHA
              0xBA,                //   TSX
              0xBD, 0x04, 0x01,    //   LDA $0104,X   the pushed status
              0x29, 0x10,          //   AND #$10      B: a BRK, not an interrupt
              0xD0, 0x03,          //   BNE trap
              0x6C, 0x14, 0x03,    //   JMP ($0314)
              0xBD, 0x05, 0x01,    // trap: LDA $0105,X   the BRK's address + 2
              0x8D, 0x1D, 0xD4,    //   STA $D41D
              0xBD, 0x06, 0x01,    //   LDA $0106,X
              0x8D, 0x1E, 0xD4,    //   STA $D41E
              0xA9, kBrkTrapMark,  //   LDA #mark
              0x8D, 0x1F, 0xD4,    //   STA $D41F
              0x02}},              //   JAM
    {0xFFFA, {0x43, 0xFE,          // NMI vector
              0xE2, 0xFC,          // reset vector
              0x48, 0xFF}},        // IRQ and BRK vector
};
// clang-format on

// What an entry of the jump table does here.
enum class Reply {
    Done,          // carry clear, nothing else changed
    NothingRead,   // A = 0, carry clear: no key, no byte, no error
    StopKeyUp,     // Z clear: the STOP key is not down
    TickClock,     // the jiffy clock at $A0-$A2 (high byte first) counts one
    ReadClock,     // A, X, Y = the clock's low, middle and high bytes
    SetClock,      // the clock = A, X, Y
    ScreenSize,    // X = 40 columns, Y = 25 lines
    IoBase,        // X, Y = $DC00, where CIA 1 is
    KeyboardScan,  // the keyboard scan at $EA87
};

struct ReplyCode {
    Reply reply;
    std::initializer_list<std::uint8_t> bytes;
};

// The replies' code, one after another from kRepliesAt, below the interrupt
// entry. (A tune that jumps straight in here is not caught.)
constexpr std::uint16_t kRepliesAt = 0xFF00;
constexpr std::uint16_t kRepliesEnd = 0xFF48;

// clang-format off
constexpr ReplyCode kReplyCode[] = {
    {Reply::Done,        {0x18, 0x60}},                    // CLC, RTS
    {Reply::NothingRead, {0xA9, 0x00, 0x18, 0x60}},        // LDA #0, CLC, RTS
    {Reply::StopKeyUp,   {0xA9, 0xFF, 0x18, 0x60}},        // LDA #$FF, CLC, RTS
    {Reply::TickClock,   {0xE6, 0xA2,                      // INC $A2
                          0xD0, 0x06,                      //   BNE done
                          0xE6, 0xA1,                      //   INC $A1
                          0xD0, 0x02,                      //   BNE done
                          0xE6, 0xA0,                      //   INC $A0
                          0x18, 0x60}},                    // done: CLC, RTS
    {Reply::ReadClock,   {0xA5, 0xA2, 0xA6, 0xA1, 0xA4, 0xA0,  // LDA $A2, LDX $A1, LDY $A0
                          0x18, 0x60}},
    {Reply::SetClock,    {0x85, 0xA2, 0x86, 0xA1, 0x84, 0xA0,  // STA $A2, STX $A1, STY $A0
                          0x18, 0x60}},
    {Reply::ScreenSize,  {0xA2, 40, 0xA0, 25, 0x18, 0x60}},    // LDX #40, LDY #25
    {Reply::IoBase,      {0xA2, 0x00, 0xA0, 0xDC, 0x18, 0x60}},  // LDX #$00, LDY #$DC
};
// clang-format on

struct JumpTableEntry {
    std::uint16_t at;
    const char* name;  // as the C64's manuals call it
    Reply reply;
};

// Each entry is a JMP, three bytes, as on the real ROM.
constexpr JumpTableEntry kJumpTable[] = {
    {0xFF81, "CINT", Reply::Done},           {0xFF84, "IOINIT", Reply::Done},
    {0xFF87, "RAMTAS", Reply::Done},         {0xFF8A, "RESTOR", Reply::Done},
    {0xFF8D, "VECTOR", Reply::Done},         {0xFF90, "SETMSG", Reply::Done},
    {0xFF93, "SECOND", Reply::Done},         {0xFF96, "TKSA", Reply::Done},
    {0xFF99, "MEMTOP", Reply::Done},         {0xFF9C, "MEMBOT", Reply::Done},
    {0xFF9F, "SCNKEY", Reply::KeyboardScan}, {0xFFA2, "SETTMO", Reply::Done},
    {0xFFA5, "ACPTR", Reply::NothingRead},   {0xFFA8, "CIOUT", Reply::Done},
    {0xFFAB, "UNTLK", Reply::Done},          {0xFFAE, "UNLSN", Reply::Done},
    {0xFFB1, "LISTEN", Reply::Done},         {0xFFB4, "TALK", Reply::Done},
    {0xFFB7, "READST", Reply::NothingRead},  {0xFFBA, "SETLFS", Reply::Done},
    {0xFFBD, "SETNAM", Reply::Done},         {0xFFC0, "OPEN", Reply::Done},
    {0xFFC3, "CLOSE", Reply::Done},          {0xFFC6, "CHKIN", Reply::Done},
    {0xFFC9, "CHKOUT", Reply::Done},         {0xFFCC, "CLRCHN", Reply::Done},
    {0xFFCF, "CHRIN", Reply::NothingRead},   {0xFFD2, "CHROUT", Reply::Done},
    {0xFFD5, "LOAD", Reply::Done},           {0xFFD8, "SAVE", Reply::Done},
    {0xFFDB, "SETTIM", Reply::SetClock},     {0xFFDE, "RDTIM", Reply::ReadClock},
    {0xFFE1, "STOP", Reply::StopKeyUp},      {0xFFE4, "GETIN", Reply::NothingRead},
    {0xFFE7, "CLALL", Reply::Done},          {0xFFEA, "UDTIM", Reply::TickClock},
    {0xFFED, "SCREEN", Reply::ScreenSize},   {0xFFF0, "PLOT", Reply::Done},
    {0xFFF3, "IOBASE", Reply::IoBase},
};

constexpr bool entriesFollowEachOther() {
    std::uint16_t at = 0xFF81;
    for (const JumpTableEntry& entry : kJumpTable) {
        if (entry.at != at) return false;
        at += 3;
    }
    return at == 0xFFF6;
}
static_assert(entriesFollowEachOther(), "the jump table runs from $FF81 to $FFF3, 3 bytes apart");

// Every reply but the keyboard scan has its code here, in the order of
// Reply, and it all fits.
constexpr std::size_t kReplies = static_cast<std::size_t>(Reply::KeyboardScan) + 1;
constexpr bool repliesInOrder() {
    std::size_t next = 0;
    for (const ReplyCode& code : kReplyCode) {
        if (static_cast<std::size_t>(code.reply) != next++) return false;
    }
    return next + 1 == kReplies;
}
static_assert(repliesInOrder(), "each reply but the keyboard scan has its code, in order");
constexpr bool repliesFit() {
    std::size_t size = 0;
    for (const ReplyCode& code : kReplyCode) size += code.bytes.size();
    return kRepliesAt + size <= kRepliesEnd;
}
static_assert(repliesFit(), "the replies end below the interrupt entry");

std::array<std::uint8_t, 8192> build() {
    std::array<std::uint8_t, 8192> rom{};
    const auto put = [&rom](std::uint16_t at, std::initializer_list<std::uint8_t> bytes) {
        std::size_t to = at - 0xE000u;
        for (const std::uint8_t byte : bytes) rom[to++] = byte;
    };
    for (const Routine& routine : kRoutines) put(routine.at, routine.bytes);

    std::array<std::uint16_t, kReplies> replyAt{};
    replyAt[static_cast<std::size_t>(Reply::KeyboardScan)] = 0xEA87;
    std::uint16_t at = kRepliesAt;
    for (const ReplyCode& code : kReplyCode) {
        put(at, code.bytes);
        replyAt[static_cast<std::size_t>(code.reply)] = at;
        at = static_cast<std::uint16_t>(at + code.bytes.size());
    }

    for (const JumpTableEntry& entry : kJumpTable) {
        const std::uint16_t to = replyAt[static_cast<std::size_t>(entry.reply)];
        put(entry.at, {0x4C, static_cast<std::uint8_t>(to), static_cast<std::uint8_t>(to >> 8)});
    }
    return rom;
}

}  // namespace

const std::array<std::uint8_t, 8192>& standInKernal() {
    static const std::array<std::uint8_t, 8192> rom = build();
    return rom;
}

}  // namespace corvane
