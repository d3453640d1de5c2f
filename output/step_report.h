// The step report: one CSV row per emitted line, channel 1's 1,791 rows first,
// then channel 2's. It shows how well each sampled SID pitch fits the TIA tone
// chosen for it (cents_off is empty where either pitch is 0, and for a drum,
// which has no pitch to miss; voice is empty where no voice sounds). A
// negative cents_off means the TIA tone is flat.
#pragma once

#include <string>

#include "conversion/song.h"
#include "conversion/tia_sound_table.h"

namespace corvane {

inline constexpr const char* kStepReportHeader =
    "step,channel,voice,sid_register,sid_hz,tone_index,tone_name,tone_hz,cents_off\n";

std::string stepReportCsv(const Song& song);

}  // namespace corvane
