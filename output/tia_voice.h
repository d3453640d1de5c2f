// How a tone of the table is played on the TIA: the tone's index is the byte
// the player reads, and it splits into the two TIA register values.
//
// Every tone of a family of 32 is one distortion (AUDC) at a different
// frequency divider: index / 32 picks the family, index mod 32 is AUDF. The
// distortion's waveform repeats every D pulses of the divider, so a tone
// sounds at clock / (D * (AUDF + 1)). SILENT, index 0, is the first slot of
// SQUARE played at volume 0.
//
// The WAV preview and the cartridge's player both follow this mapping.
#pragma once

#include <cstdint>

#include "conversion/tia_sound_table.h"

namespace corvane {

// The audio clock the table's frequencies were computed with, in hertz. The
// NTSC TIA's is 3,579,545 / 114 = 31,399.5 Hz, 0.13 % slower.
inline constexpr double kTableAudioClockHz = 31440.0;

// The volume (AUDV) of every tone but SILENT.
inline constexpr std::uint8_t kToneVolume = 15;

struct TiaVoice {
    std::uint8_t audc = 0;
    std::uint8_t audf = 0;
    std::uint8_t audv = 0;

    friend bool operator==(const TiaVoice&, const TiaVoice&) = default;
};

// The register values that play tone `toneIndex` (0-255).
TiaVoice tiaVoice(int toneIndex);

// The tone's frequency for a given audio clock.
double tiaToneFrequency(int toneIndex, double audioClockHz = kTableAudioClockHz);

}  // namespace corvane
