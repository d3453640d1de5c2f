// A tune on two SIDs (two_sids.s: the melody on the second SID at $D420,
// the bass on the first): `audible` plays both on either machine, `rotate`
// reads the first SID as it always has, and says what it leaves out.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "conversion/conversion_run.h"
#include "emulation/minimal_machine.h"
#include "emulation/psid_header.h"
#include "sidplay/full_c64_machine.h"
#include "support/cli_run.h"
#include "support/psid_builder.h"
#include "support/temp_dir.h"
#include "test_tunes.h"
#include "tracker/tracker_module.h"

namespace corvane {
namespace {

using testing::PsidBuilder;
using testing::psidTune;
using testing::tuneFile;

// Most tests here run a tune through runConversion in memory, with a chosen arrangement on a
// chosen machine, and check the song and its warnings. twoSids builds the tune, convert runs it,
// and voicesPlayed and otherSidWarnings boil the result down to what a test compares. The
// PsidHeaderSids tests convert nothing: they check how the header's SID bytes are read and shown.
// The code bytes stay the same whatever twoSids puts in the header, so twoSids(0, 2) plays the
// same tune without naming its second SID.
PsidBuilder twoSids(std::uint8_t second = 0x42, std::uint16_t version = 3) {
    PsidBuilder tune = psidTune("two_sids");
    tune.version = version;
    tune.secondSid = second;
    return tune;
}

// Both machines are built afresh for each call, so no conversion sees what an earlier one left
// behind. The cast gives the conditional a common type, the base class, to which the other operand
// converts.
Result<Conversion> convert(const PsidBuilder& tune, const Arrangement& arrangement, bool full) {
    MinimalMachine minimal;
    FullC64Machine c64;
    TuneMachine& machine = full ? static_cast<TuneMachine&>(c64) : minimal;
    const TiaSoundTable sounds;
    ConversionRequest request;
    request.arrangement = &arrangement;
    return runConversion(tuneFile(tune), request, machine, sounds);
}

// Steps with voice 0 are skipped. Numbering runs on across the SIDs: voice 4 is heard from the
// second SID.
std::set<int> voicesPlayed(const Song& song) {
    std::set<int> voices;
    for (const auto& channel : song.channels) {
        for (const SongStep& step : channel) {
            if (step.voice != 0) voices.insert(step.voice);
        }
    }
    return voices;
}

// The pointers lead into the conversion's own warnings, so the caller must keep that Conversion
// alive while it uses them.
std::vector<const Warning*> otherSidWarnings(const Conversion& c) {
    std::vector<const Warning*> found;
    for (const Warning& w : c.warnings) {
        if (w.remedy == Remedy::EverySid) found.push_back(&w);
    }
    return found;
}

// The module is made from the song `audible` plays, the second SID's
// melody with the first's bass: both are in its patterns.
TEST(TwoSids, TheTrackerModulePlaysTheMelodyOfTheSecondSid) {
    MinimalMachine machine;
    const TiaSoundTable sounds;
    ConversionRequest request;
    request.arrangement = &kAudible;
    request.module = true;
    Result<Conversion> converted = runConversion(tuneFile(twoSids()), request, machine, sounds);
    ASSERT_TRUE(converted) << converted.message();
    ASSERT_TRUE(converted.value().module);
    const TrackerModule& module = converted.value().module->module;
    // A set, so a note repeated through the song counts once and the size is the number of
    // different pairs.
    std::set<std::pair<int, int>> notes;  // instrument and frequency
    // Going by the sequences counts a pattern only when some channel plays it.
    for (const auto& channel : module.sequences) {
        for (const TrackerSequenceEntry& entry : channel) {
            for (const TrackerNote& note :
                 module.patterns[static_cast<std::size_t>(entry.pattern)].notes) {
                if (note.type == TrackerNoteType::Instrument)
                    notes.insert({note.number, note.value});
            }
        }
    }
    // More than the bass's two notes: without the second SID the module
    // holds the bass alone.
    EXPECT_GT(notes.size(), 2u) << notes.size();
}

// The byte holds the two middle digits of the address: 0x42 gives $D420 and 0xE0 gives $DE00. An
// expected 0 means no such SID. In the row with the odd second byte, the third byte 0x50 gives 0
// too, though it gives $D500 as a second SID in a later row.
TEST(PsidHeaderSids, VersionThreeAndFourNameTheOtherSids) {
    const struct {
        const char* what;
        std::uint16_t version;
        std::uint8_t second, third;
        std::uint16_t secondAt, thirdAt;
    } cases[] = {
        {"version 2 has no such fields", 2, 0x42, 0x44, 0, 0},
        {"version 3 names a second", 3, 0x42, 0x44, 0xD420, 0},
        {"version 4 names a third", 4, 0x42, 0xE0, 0xD420, 0xDE00},
        {"an odd byte is no address", 4, 0x43, 0x50, 0, 0},
        {"the first SID's own page is none", 3, 0x40, 0, 0, 0},
        {"a third at the second's address is none", 4, 0x50, 0x50, 0xD500, 0},
        {"the colour RAM is none", 3, 0x80, 0, 0, 0},
    };
    for (const auto& c : cases) {
        PsidBuilder tune = psidTune("two_sids");
        tune.version = c.version;
        tune.secondSid = c.second;
        tune.thirdSid = c.third;
        Result<PsidHeader> header = parsePsidHeader(tune.bytes(), "tune.sid");
        // A byte that names no usable address must not fail the parse; the field just reads 0.
        ASSERT_TRUE(header) << c.what;
        EXPECT_EQ(header.value().secondSid, c.secondAt) << c.what;
        EXPECT_EQ(header.value().thirdSid, c.thirdAt) << c.what;
    }
}

TEST(PsidHeaderSids, InfoListsTheSidsOfATuneOnSeveral) {
    // The command line below gets bare file names, so the test has to stand in this folder while
    // it runs.
    testing::TempDir dir(testing::TempDir::Enter);
    PsidBuilder three = twoSids(0x42, 4);
    three.thirdSid = 0xE0;
    three.writeTo(dir / "three.sid");
    psidTune("plain").writeTo(dir / "plain.sid");
    const testing::CliRun run = testing::runCliWith({"three.sid", "--info"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The newlines at both ends pin the whole line, so a missing or extra SID fails the test.
    EXPECT_NE(run.out.find("\nSIDs:       $D400, $D420 and $DE00\n"), std::string::npos) << run.out;
    EXPECT_EQ(testing::runCliWith({"plain.sid", "--info"}).out.find("SIDs:"), std::string::npos);
}

// Holds no state of its own; the parameter goes to convert as `full`.
class TwoSids : public ::testing::TestWithParam<bool> {};  // on the full C64

TEST_P(TwoSids, AudiblePlaysTheMelodyOfTheSecondSidAndTheBassOfTheFirst) {
    Result<Conversion> done = convert(twoSids(), kAudible, GetParam());
    ASSERT_TRUE(done) << done.message();
    // Exact equality also shows that none of the other voices got into the song.
    EXPECT_EQ(voicesPlayed(done.value().song), (std::set<int>{1, 4}));
    EXPECT_TRUE(otherSidWarnings(done.value()).empty());
    EXPECT_GT(done.value().fit.keptShare, 0.99);
    // Voice 4 carries the melody's registers, voice 1 the bass's.
    for (const auto& channel : done.value().song.channels) {
        for (const SongStep& step : channel) {
            // The two ranges do not overlap, so swapped chips would show: a bass step of 0x08B3
            // under voice 4 falls below 0x22CE and fails.
            if (step.voice == 4) {
                EXPECT_GE(step.sidRegister, 0x22CE);
            } else if (step.voice == 1) {
                EXPECT_LE(step.sidRegister, 0x08B3);
            }
        }
    }
}

// Both runs play the same code and only the header differs, so equal channels show that naming the
// second SID changes nothing in the song under rotate. Only the warning tells the two apart.
TEST_P(TwoSids, RotateReadsTheFirstSidAsBeforeAndSaysWhatItLeavesOut) {
    Result<Conversion> named = convert(twoSids(), kRotate, GetParam());
    Result<Conversion> unnamed = convert(twoSids(0, 2), kRotate, GetParam());
    ASSERT_TRUE(named) << named.message();
    ASSERT_TRUE(unnamed) << unnamed.message();
    EXPECT_EQ(named.value().song.channels, unnamed.value().song.channels);
    const auto warned = otherSidWarnings(named.value());
    // An assertion that stops the test, since front() on an empty vector is undefined.
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned.front()->text.find("the SID at $D420, which rotate"), std::string::npos)
        << warned.front()->text;
    // The minimal machine's window mixes the two; the full C64 keeps them apart.
    EXPECT_EQ(warned.front()->text.find("mirrors") != std::string::npos, !GetParam())
        << warned.front()->text;
}

// The generator names each run after its machine, so a failure reads Machines/TwoSids followed by
// the test and Minimal or FullC64.
INSTANTIATE_TEST_SUITE_P(Machines, TwoSids, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "FullC64" : "Minimal"; });

// The parameterised tests judge each machine alone; this one holds their channels against each
// other.
TEST(TwoSidsOnBothMachines, AudibleMakesTheSameSong) {
    Result<Conversion> minimal = convert(twoSids(), kAudible, false);
    Result<Conversion> full = convert(twoSids(), kAudible, true);
    ASSERT_TRUE(minimal && full);
    EXPECT_EQ(minimal.value().song.channels, full.value().song.channels);
}

// A second SID outside the minimal machine's window ($DE00, in I/O area 1):
// the window never hears it, audible still does.
TEST(TwoSidsOnBothMachines, ASecondSidOutsideTheWindowIsFollowedToo) {
    // This changes only the header, which now names $DE00; the stores in the code have to be moved
    // to match.
    PsidBuilder tune = twoSids(0xE0);
    // two_sids.s writes $D420; point its melody stores at $DE00 instead.
    for (std::size_t i = 0; i + 2 < tune.code.size(); ++i) {
        // 0x8D is STA with an absolute address, low byte first. The bytes 8D 21 D4 (STA $D421)
        // become 8D 01 DE (STA $DE01), while stores below $D420 stay on the first SID. The scan
        // matches bytes, not instructions, so it relies on the melody using this form of store and
        // on no other bytes looking like it.
        if (tune.code[i] == 0x8D && tune.code[i + 2] == 0xD4 && tune.code[i + 1] >= 0x20 &&
            tune.code[i + 1] < 0x40) {
            tune.code[i + 1] = static_cast<std::uint8_t>(tune.code[i + 1] - 0x20);
            tune.code[i + 2] = 0xDE;
        }
    }
    for (const bool full : {false, true}) {
        Result<Conversion> audible = convert(tune, kAudible, full);
        ASSERT_TRUE(audible) << audible.message();
        EXPECT_EQ(voicesPlayed(audible.value().song), (std::set<int>{1, 4})) << full;
        Result<Conversion> rotate = convert(tune, kRotate, full);
        ASSERT_TRUE(rotate) << rotate.message();
        const auto warned = otherSidWarnings(rotate.value());
        // Rotate must still report the second SID once, on either machine, even though it lies
        // outside the window.
        ASSERT_EQ(warned.size(), 1u) << full;
        EXPECT_NE(warned.front()->text.find("$DE00, which rotate does not follow"),
                  std::string::npos)
            << warned.front()->text;
    }
}

}  // namespace
}  // namespace corvane
