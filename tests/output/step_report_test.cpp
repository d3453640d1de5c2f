// The CSV step report: one row per line of the include file, showing how far
// each sampled SID pitch lies from the TIA tone chosen for it.
#include "output/step_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/conversion_tunes.h"

namespace corvane {
namespace {

using testing::kRts;
using testing::setVoiceFreq;
using testing::TuneRun;
using testing::tuneWith;

std::vector<std::string> rowsOf(const std::string& csv) {
    std::vector<std::string> rows;
    std::istringstream in(csv);
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    return rows;
}

TEST(StepReport, ListsChannelOneThenChannelTwoOneRowPerLine) {
    // Voice 1 at $1000 (LEAD_H3), voice 2 at $0001 (too low for any tone),
    // voice 3 never written.
    const testing::Code play =
        testing::join({setVoiceFreq(1, 0x1000), setVoiceFreq(2, 0x0001), {kRts}});
    TuneRun run;
    Result<Conversion> result = run.convert(tuneWith({kRts}, play));
    ASSERT_TRUE(result) << result.message();
    const std::string csv = stepReportCsv(result.value().song);

    ASSERT_FALSE(csv.empty());
    EXPECT_EQ(csv.back(), '\n');
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\r'), 0);
    const std::vector<std::string> rows = rowsOf(csv);
    ASSERT_EQ(rows.size(), 1u + 2 * 1791);
    EXPECT_EQ(rows[0],
              "step,channel,voice,sid_register,sid_hz,tone_index,tone_name,tone_hz,cents_off");
    // Channel 1 plays voices 1, 2, 3; cents_off is empty where either pitch is 0.
    EXPECT_EQ(rows[1], "1,1,1,4096,249.73,212,LEAD_H3,249.5,-1.6");
    EXPECT_EQ(rows[2], "2,1,2,1,0.06,0,SILENT,0.0,");
    EXPECT_EQ(rows[3], "3,1,3,0,0.00,0,SILENT,0.0,");
    EXPECT_EQ(rows[1791], "1791,1,3,0,0.00,0,SILENT,0.0,");
    // Channel 2 follows, playing voices 2, 3, 1.
    EXPECT_EQ(rows[1792], "1,2,2,1,0.06,0,SILENT,0.0,");
    EXPECT_EQ(rows[1794], "3,2,1,4096,249.73,212,LEAD_H3,249.5,-1.6");
    EXPECT_EQ(rows[3582], "1791,2,1,4096,249.73,212,LEAD_H3,249.5,-1.6");
}

TEST(StepReport, PitchesAreHertzWithTwoDecimalsAndTonesWithOne) {
    Song song;
    song.channels[0] = {
        {30, 3, 0x2000, 49946},  // above the tone: cents_off positive
        {44, 1, 0x0A00, 15608},  // centi-hertz 08: the zero is kept
        {160, 2, 0x0400, 6243},  // below the tone (flat): -25.98 rounds to -26.0
        {3, 1, 0xFFFF, 399566},  // the SID's highest pitch
        {0, 0, 0, 0},            // no voice sounds: the voice is left empty
        // The same NOISE tone played as a drum: a noise has no pitch to miss,
        // so cents_off is empty (the row above matched it as a pitch).
        {160, 2, 0x0400, 6243, true},
    };
    EXPECT_EQ(stepReportCsv(song), std::string(kStepReportHeader) +
                                       "1,1,3,8192,499.46,30,SQUARE_H4_1,507.1,26.3\n"
                                       "2,1,1,2560,156.08,44,SAW_E3,161.2,55.9\n"
                                       "3,1,2,1024,62.43,160,NOISE_H1,61.5,-26.0\n"
                                       "4,1,1,65535,3995.66,3,SQUARE_H7,3930.0,-28.7\n"
                                       "5,1,,0,0.00,0,SILENT,0.0,\n"
                                       "6,1,2,1024,62.43,160,NOISE_H1,61.5,\n");
}

}  // namespace
}  // namespace corvane
