/*
 * Picks, for one output kind, the function that makes the bytes from the song or the words that
 * name it in a message.
 */
#include "cli/outputs.h"

#include "output/cartridge.h"
#include "output/song_include.h"
#include "output/step_report.h"
#include "output/wav_preview.h"

namespace corvane {

Result<std::string> outputBytes(OutputKind kind, const Song& song) {
    switch (kind) {
        case OutputKind::Include: return songIncludeText(song);
        case OutputKind::Csv: return stepReportCsv(song);
        case OutputKind::Wav: return previewWav(song);
        // Leaves the switch for the return below it, so no default label is needed that could hide
        // an unlisted kind from compiler warnings.
        case OutputKind::Rom: break;
    }
    return cartridgeImage(song);
}

const char* outputName(OutputKind kind) {
    switch (kind) {
        case OutputKind::Include: return "the include file";
        case OutputKind::Csv: return "the CSV";
        case OutputKind::Wav: return "the WAV";
        case OutputKind::Rom: break;
    }
    return "the cartridge";
}

}  // namespace corvane
