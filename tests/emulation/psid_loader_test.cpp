// Loading a tune in the PSID layout: where its C64 data lands, which init and
// play addresses come out, and which files are refused.
#include "emulation/psid_loader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "support/c64_program.h"
#include "support/psid_builder.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::firstDifference;
using testing::PsidBuilder;
using testing::Ram;
using testing::TempDir;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Fixes the file name so that a test passes just a machine and bytes. The budget caps the
// instructions init may run; the tests with an endless init lower it so that they stop soon.
Result<PsidLoad> load(C64Machine& m, const std::vector<std::uint8_t>& file,
                      std::uint64_t budget = kCallInstructionBudget) {
    return loadPsidBytes(m, file, "tune.sid", budget);
}

// A machine whose RAM is full of leftovers from an earlier tune.
std::unique_ptr<C64Machine> usedMachine() {
    auto m = std::make_unique<C64Machine>();
    // Any value but zero shows up a load that forgets to clear. Vectors left at $0314 and $FFFE
    // would read $5A5A and could be taken for a play address.
    m->ram.fill(0x5A);
    return m;
}

TEST(PsidPlacement, PutsTheDataAtTheLoadAddressInClearedRam) {
    PsidBuilder tune;
    tune.load = 0x1000;
    tune.init = 0x1000;
    // With a play address in the header the loader does not run init, so the RAM compared below is
    // the load's work alone.
    tune.play = 0x1002;
    tune.code = {0xA9, 0x00, 0x60};
    auto m = usedMachine();

    const auto loaded = load(*m, tune.bytes());

    ASSERT_TRUE(loaded) << loaded.message();
    EXPECT_EQ(loaded.value().addresses.load, 0x1000);
    EXPECT_EQ(loaded.value().addresses.init, 0x1000);
    EXPECT_EQ(loaded.value().addresses.play, 0x1002);
    EXPECT_TRUE(loaded.value().warnings.empty());
    // Value-initialised, so all zero. Comparing the whole of RAM against it checks the three data
    // bytes and the clearing of everything around them at once.
    Ram expected{};
    expected[0x1000] = 0xA9;
    expected[0x1001] = 0x00;
    expected[0x1002] = 0x60;
    const auto differs = firstDifference(m->ram, expected);
    EXPECT_FALSE(differs) << "RAM differs first at " << hexAddress(differs.value_or(0));
}

TEST(PsidPlacement, TakesTheLoadAddressFromTheDataWhenTheHeaderHasZero) {
    PsidBuilder tune;
    tune.load = 0x1000;
    // The builder now puts the address in front of the code, low byte first, so $00 $10 means
    // $1000.
    tune.embedLoadAddress = true;  // data: $00 $10 $A9 $00 $60
    tune.code = {0xA9, 0x00, 0x60};
    auto m = usedMachine();

    const auto loaded = load(*m, tune.bytes());

    ASSERT_TRUE(loaded) << loaded.message();
    EXPECT_EQ(loaded.value().addresses.load, 0x1000);
    EXPECT_EQ(m->ram[0x1000], 0xA9);
    EXPECT_EQ(m->ram[0x1002], 0x60);
    // Copied in with the code, the high address byte would show here as $10; an uncleared cell
    // would show as $5A.
    EXPECT_EQ(m->ram[0x0FFF], 0x00);  // the two address bytes are not data
    EXPECT_EQ(m->ram[0x0FFE], 0x00);
}

TEST(PsidPlacement, WrapsFromTheTopOfMemoryToTheBottom) {
    PsidBuilder tune;
    // Two of the four bytes fit below the top. The third would go to $10000, which wraps in 16
    // bits to $0000.
    tune.load = 0xFFFE;
    tune.code = {0x11, 0x22, 0x33, 0x44};
    auto m = usedMachine();

    ASSERT_TRUE(load(*m, tune.bytes()));

    EXPECT_EQ(m->ram[0xFFFE], 0x11);
    EXPECT_EQ(m->ram[0xFFFF], 0x22);
    EXPECT_EQ(m->ram[0x0000], 0x33);
    EXPECT_EQ(m->ram[0x0001], 0x44);
    EXPECT_EQ(m->ram[0x0002], 0x00);
}

TEST(PsidPlacement, DataInTheSidWindowIsRamOnlyAndTheShadowIsLeftAlone) {
    PsidBuilder tune;
    // $D3FE + 2 is $D400, so the third and fourth bytes, $34 and $12, fall on voice 1's frequency
    // registers.
    tune.load = 0xD3FE;
    tune.code = {0x01, 0x02, 0x34, 0x12, 0x0F};
    auto m = usedMachine();
    // Unlike a direct store in ram, writeByte also updates the SID shadow. Voice 3 starts at $D400
    // + 2 * 7 = $D40E, low byte first, which gives $BEEF.
    m->writeByte(0xD40E, 0xEF);  // voice 3's frequency, from an earlier run
    m->writeByte(0xD40F, 0xBE);
    m->cpu.A = 0x77;

    ASSERT_TRUE(load(*m, tune.bytes()));

    EXPECT_EQ(m->ram[0xD400], 0x34);
    EXPECT_EQ(m->ram[0xD401], 0x12);
    // Data copied through writeByte would have made this $1234.
    EXPECT_EQ(m->sid().voices[0].freq, 0x0000);
    // Loading does not reset the shadow, so code that needs a silent start must reset it as a step
    // of its own.
    EXPECT_EQ(m->sid().voices[2].freq, 0xBEEF);
    EXPECT_EQ(m->cpu.A, 0x77);
}

TEST(PsidHeader, UsesByteSevenAloneAsTheDataOffset) {
    PsidBuilder tune;
    tune.dataOffset = 0x76;
    tune.code = {0xA9, 0x01, 0x60};
    std::vector<std::uint8_t> file = tune.bytes();
    // Read as one big-endian word, bytes 6 and 7 would now point 374 bytes in, past the end of
    // this short file, and the load would be refused.
    file[6] = 0x01;  // as if the offset were $0176

    auto m = usedMachine();
    ASSERT_TRUE(load(*m, file));
    EXPECT_EQ(m->ram[0x1000], 0xA9);
    EXPECT_EQ(m->ram[0x1002], 0x60);
}

TEST(PsidHeader, ChecksNothingButTheMagicAndTheFieldsItReads) {
    // An RSID magic, version 99, flags and text all set: loads all the same.
    PsidBuilder tune;
    tune.code = {0x60};
    std::vector<std::uint8_t> file = tune.bytes();
    file[0] = 'R';
    file[5] = 99;
    // Offset 14 is the first byte after the play address, and the data begin at $7C, so the load,
    // init and play words and the code itself keep their values.
    for (std::size_t i = 14; i < 0x7C; ++i) file[i] = 0xFF;

    auto m = usedMachine();
    ASSERT_TRUE(load(*m, file));
    EXPECT_EQ(m->ram[0x1000], 0x60);

    // A data offset inside the header makes the header bytes data.
    const std::vector<std::uint8_t> tiny = {'P',  'S',  'I',  'D',  0x00, 0x02, 0x00,
                                            0x0C, 0x20, 0x00, 0x20, 0x00, 0x20, 0x01};
    // (The first data byte is the header's own $20 at offset 12.)
    ASSERT_TRUE(load(*m, tiny));
    // The offset is $0C and the load address $2000, so bytes 12 and 13, which are also the play
    // address, are copied here. These fourteen bytes are enough for a header.
    EXPECT_EQ(m->ram[0x2000], 0x20);
    EXPECT_EQ(m->ram[0x2001], 0x01);
}

TEST(PsidPlayAddress, ComesFromTheInterruptVectorTheInitRoutineSets) {
    // init: CLC ; ADC #$34 ; STA $0314 ; LDA #$12 ; STA $0315 ; RTS.
    // Play comes out as $1234 only if init ran with A = 0.
    PsidBuilder tune;
    // Zero in the header makes the loader run init and then look for play in the interrupt
    // vectors.
    tune.play = 0;
    // With A = 0 the sum is $34, stored as the vector's low byte, and $12 follows as the high
    // byte. Had A been 1, play would be $1235. CLC keeps a leftover carry from adding one.
    tune.code = {0x18, 0x69, 0x34, 0x8D, 0x14, 0x03, 0xA9, 0x12, 0x8D, 0x15, 0x03, 0x60};
    auto m = usedMachine();

    const auto loaded = load(*m, tune.bytes());

    ASSERT_TRUE(loaded) << loaded.message();
    EXPECT_EQ(loaded.value().addresses.play, 0x1234);
    EXPECT_EQ(loaded.value().addresses.init, 0x1000);
    EXPECT_TRUE(loaded.value().warnings.empty());
}

TEST(PsidPlayAddress, StaysZeroWhenInitSetsNoVector) {
    PsidBuilder tune;
    tune.play = 0;
    tune.code = {0x60};
    auto m = usedMachine();

    const auto loaded = load(*m, tune.bytes());

    ASSERT_TRUE(loaded) << loaded.message();
    // Both vectors read zero because RAM was cleared before init ran. Finding no play address is
    // neither an error nor a warning, so callers must be ready for zero.
    EXPECT_EQ(loaded.value().addresses.play, 0x0000);
    EXPECT_TRUE(loaded.value().warnings.empty());
    // Calling play then returns at once and writes nothing.
    EXPECT_TRUE(callRoutine(*m, loaded.value().addresses.play, 0, 0, 0, 0));
}

TEST(PsidPlayAddress, IsNotLookedForWhenTheHeaderGivesIt) {
    // init: INC $2000 ; RTS. It must not run during the load.
    PsidBuilder tune;
    tune.play = 0x1003;
    tune.code = {0xEE, 0x00, 0x20, 0x60};
    auto m = usedMachine();
    ASSERT_TRUE(load(*m, tune.bytes()));
    // Clearing leaves 0 here, and a single run of init would make it 1.
    EXPECT_EQ(m->ram[0x2000], 0x00);
}

TEST(PsidPlayAddress, ComesFromTheVectorSetSoFarWhenInitNeverReturns) {
    // init: LDA #$06 ; STA $0314 ; LDA #$10 ; STA $0315 ; loop: JMP loop
    PsidBuilder tune;
    tune.play = 0;
    // The two stores are done after four instructions. The JMP sits at offset 10, which is $100A,
    // and jumps to itself.
    tune.code = {0xA9, 0x06, 0x8D, 0x14, 0x03, 0xA9, 0x10, 0x8D, 0x15, 0x03, 0x4C, 0x0A, 0x10};
    auto m = usedMachine();

    // A budget of 1000 leaves ample room for the stores before the loop uses up the rest. Spending
    // it all does not fail the load.
    const auto loaded = load(*m, tune.bytes(), 1000);

    ASSERT_TRUE(loaded) << loaded.message();
    EXPECT_EQ(loaded.value().addresses.play, 0x1006);
    ASSERT_EQ(loaded.value().warnings.size(), 1u);
    const std::string& warning = loaded.value().warnings[0].text;
    // The warning has to name the init address and the budget that ran out, the latter with a
    // thousands separator.
    EXPECT_TRUE(contains(warning, "$1000")) << warning;
    EXPECT_TRUE(contains(warning, "1,000")) << warning;
}

TEST(PsidPlayAddress, ComesFromTheHardwareVectorWhenTheKernalVectorIsUnset) {
    // init: LDA #$0B ; STA $FFFE ; LDA #$10 ; STA $FFFF ; RTS
    PsidBuilder tune;
    tune.play = 0;
    // Init fills $1000 to $100A and never touches $0314, which therefore still reads zero from the
    // clearing. The loader then falls back to $FFFE, where $0B and $10 make $100B.
    tune.code = {0xA9, 0x0B, 0x8D, 0xFE, 0xFF, 0xA9, 0x10, 0x8D, 0xFF, 0xFF, 0x60};
    auto m = usedMachine();

    const auto loaded = load(*m, tune.bytes());

    ASSERT_TRUE(loaded) << loaded.message();
    EXPECT_EQ(loaded.value().addresses.play, 0x100B);
    // Init returned normally, so this one warning comes from the fallback alone.
    ASSERT_EQ(loaded.value().warnings.size(), 1u);
    const std::string& warning = loaded.value().warnings[0].text;
    EXPECT_TRUE(contains(warning, "$FFFE")) << warning;
    EXPECT_TRUE(contains(warning, "$100B")) << warning;
}

TEST(PsidPlayAddress, PrefersTheKernalVectorWhenBothAreSet) {
    // init sets $0314 = $1234 and $FFFE = $5678, then returns.
    PsidBuilder tune;
    tune.play = 0;
    tune.code = {0xA9, 0x34, 0x8D, 0x14, 0x03, 0xA9, 0x12, 0x8D, 0x15, 0x03, 0xA9,
                 0x78, 0x8D, 0xFE, 0xFF, 0xA9, 0x56, 0x8D, 0xFF, 0xFF, 0x60};
    auto m = usedMachine();

    const auto loaded = load(*m, tune.bytes());

    ASSERT_TRUE(loaded) << loaded.message();
    EXPECT_EQ(loaded.value().addresses.play, 0x1234);
    // $FFFE is set too, but a usable vector at $0314 ends the search, so the fallback's warning
    // must not appear.
    EXPECT_TRUE(loaded.value().warnings.empty());
}

TEST(PsidPlayAddress, HardwareVectorAfterAnEndlessInitGivesBothWarnings) {
    // The payload reaches the top of memory and so sets $FFFE/$FFFF itself;
    // init is a jump to itself.
    PsidBuilder tune;
    tune.load = 0xFFFB;
    tune.init = 0xFFFB;
    tune.play = 0;
    // The jump takes $FFFB to $FFFD, and the last two bytes land exactly on $FFFE and $FFFF. The
    // vector is thus in place before init runs, and clearing RAM after the copy would lose it.
    tune.code = {0x4C, 0xFB, 0xFF, 0x00, 0x20};  // JMP $FFFB ; then $FFFE = $2000
    auto m = usedMachine();

    const auto loaded = load(*m, tune.bytes(), 50);

    ASSERT_TRUE(loaded) << loaded.message();
    EXPECT_EQ(loaded.value().addresses.play, 0x2000);
    // One is for the init that spent its 50 instructions, the other for taking play from $FFFE.
    EXPECT_EQ(loaded.value().warnings.size(), 2u);
}

// A file to refuse: what labels the case when a check fails, and says is a part of the expected
// message, not the whole of it.
struct BadFile {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* says;
};

TEST(PsidErrors, FilesWithoutC64DataAreRefusedAndRamIsLeftAlone) {
    PsidBuilder headerOnly;
    headerOnly.code = {};
    PsidBuilder offsetPastEnd;
    offsetPastEnd.code = {0x60};
    std::vector<std::uint8_t> pastEnd = offsetPastEnd.bytes();
    // One more than the file's length, where the header-only case has its data offset exactly at
    // the end. The file is short enough for the sum to fit in a byte.
    pastEnd[7] = static_cast<std::uint8_t>(pastEnd.size() + 1);
    PsidBuilder embeddedHalf;
    embeddedHalf.embedLoadAddress = true;
    std::vector<std::uint8_t> oneAddressByte = embeddedHalf.bytes();
    // Leaves one of the two address bytes, which cannot make up a load address.
    oneAddressByte.pop_back();

    const std::string passwd = "root:x:0:0:root:/root:/bin/bash\n";
    // Thirteen bytes without a magic get the magic's message, so that check comes before the
    // length. Thirteen with a magic are one short of the fourteen that load in the header test.
    const BadFile cases[] = {
        {"an empty file", {}, "is empty"},
        {"a text file",
         {passwd.begin(), passwd.end()},
         "is not a PSID or RSID tune: it does not begin with \"PSID\" or \"RSID\""},
        {"13 bytes", std::vector<std::uint8_t>(13, 0x10),
         "is not a PSID or RSID tune: it does not begin with \"PSID\" or \"RSID\""},
        {"a magic and 9 bytes",
         {'R', 'S', 'I', 'D', 0, 2, 0, 0x7C, 0x10, 0, 0, 0, 0},
         "too short for a PSID header"},
        {"a header and no data", headerOnly.bytes(), "holds no C64 data"},
        {"a data offset past the end", pastEnd, "holds no C64 data"},
        {"a zero load address and one byte of it", oneAddressByte, "holds no C64 data"},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = usedMachine();
        const Ram before = m->ram;
        const auto loaded = loadPsidBytes(*m, c.bytes, "songs/bad.sid");
        ASSERT_FALSE(loaded);
        EXPECT_TRUE(contains(loaded.message(), c.says)) << loaded.message();
        EXPECT_TRUE(contains(loaded.message(), "songs/bad.sid")) << loaded.message();
        // RAM must still hold its $5A bytes, so a file has to be refused before clearing starts.
        EXPECT_FALSE(firstDifference(m->ram, before));
    }
}

TEST(PsidPlacement, AZeroLoadAddressWithJustItsTwoBytesLoadsNothing) {
    PsidBuilder tune;
    tune.load = 0x1000;
    tune.embedLoadAddress = true;
    // Here both address bytes are present, so the file loads, while the same file cut to one of
    // them is refused above.
    tune.code = {};
    auto m = usedMachine();

    const auto loaded = load(*m, tune.bytes());

    ASSERT_TRUE(loaded) << loaded.message();
    EXPECT_EQ(loaded.value().addresses.load, 0x1000);
    // Even with nothing to copy, the old tune's bytes are cleared away.
    EXPECT_FALSE(firstDifference(m->ram, Ram{}));
}

TEST(PsidFile, LoadsTheSameBytesFromDisk) {
    TempDir dir;
    PsidBuilder tune;
    tune.load = 0xC000;
    tune.init = 0xC000;
    tune.play = 0xC003;
    tune.code = {0x60, 0x00, 0x00, 0x60};
    auto m = usedMachine();

    // Reading the file and placing it in RAM are separate steps, each with its own result to
    // check.
    const auto file = readTuneFile(tune.writeTo(dir / "tune.sid"));
    ASSERT_TRUE(file) << file.message();
    const auto loaded = loadPsid(*m, file.value());

    ASSERT_TRUE(loaded) << loaded.message();
    EXPECT_EQ(loaded.value().addresses.play, 0xC003);
    EXPECT_EQ(m->ram[0xC003], 0x60);
}

TEST(PsidFile, ThatCannotBeOpenedGivesPathAndReason) {
    TempDir dir;
    struct Missing {
        std::filesystem::path path;
        const char* reason;
    };
    // On Linux a directory can be opened for reading and fails only at the read, so that later
    // error must reach the message too.
    const Missing cases[] = {
        {dir / "no such tune.sid", "No such file or directory"},
        {dir.path(), "Is a directory"},
    };
    for (const Missing& c : cases) {
        SCOPED_TRACE(c.path.string());
        const auto file = readTuneFile(c.path);
        ASSERT_FALSE(file);
        EXPECT_TRUE(contains(file.message(), c.path.string())) << file.message();
        EXPECT_TRUE(contains(file.message(), c.reason)) << file.message();
    }
}

}  // namespace
}  // namespace corvane
