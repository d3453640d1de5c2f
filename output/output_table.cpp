/*
 * Maps each kind of output to the functions that turn a finished conversion into its bytes, all
 * through one constant table. Callers pick a row, and outputFile() turns it into a file to write,
 * either with its bytes already made or with a producer that makes them during the write. Rows
 * built on the tracker module read it from the conversion and return an error if it is absent, so
 * needsModule() has to be asked before the conversion runs.
 */
#include "output/output_table.h"

#include <algorithm>
#include <array>
#include <memory>

#include "output/cartridge.h"
#include "output/module_wav.h"
#include "output/song_include.h"
#include "output/step_report.h"
#include "output/wav_preview.h"
#include "tracker/tracker_build.h"

namespace corvane {

namespace {

Result<std::string> includeBytes(const Conversion& c) { return songIncludeText(c.song); }
Result<std::string> csvBytes(const Conversion& c) { return stepReportCsv(c.song); }
Result<std::string> wavBytes(const Conversion& c) { return previewWav(c.song); }
Result<std::string> romBytes(const Conversion& c) { return cartridgeImage(c.song); }

// The module is the run's: a request for these outputs asks the run for it
// (ConversionRequest::module), and they only turn it into bytes.
Error moduleNotBuilt() {
    return Error{"the TIATracker module was not built: the conversion was not asked for it",
                 Remedy::None, Failure::Failed};
}

Result<std::string> moduleBytes(const Conversion& c) {
    // The module is optional in a conversion, so this test must come before the dereference below.
    if (!c.module) return moduleNotBuilt();
    return trackerModuleJson(c.module->module);
}

Result<std::string> moduleWavBytes(const Conversion& c) {
    if (!c.module) return moduleNotBuilt();
    return trackerModuleWav(c.module->module, c.module->frames);
}

Result<ByteProducer> wavStream(const Conversion& c) {
    return ByteProducer(
        [source = songFrames(c.song)](const ByteSink& sink) { return streamTiaWav(source, sink); });
}

// The replayer's frames are played first, so that where the tracker would
// stop fails before anything is written; they are small beside their sound.
Result<ByteProducer> moduleWavStream(const Conversion& c) {
    // Checked here and not inside the producer, so a missing module is reported before a file is
    // opened.
    if (!c.module) return moduleNotBuilt();
    const TrackerModule& module = c.module->module;
    Result<TrackerPlayback> played = playTrackerModule(module, c.module->frames);
    if (!played) return played.error();
    // Shared, so that the producer can be copied with its frames.
    auto frames = std::make_shared<const TiaFrames>(tiaFramesOf(played.value()));
    // The lambda holds its own reference to the frames, which keeps them alive after this function
    // returns. Its index is unchecked and must stay below the size given as the first field.
    TiaFrameSource source{frames->size(), trackerFrameRateHz(module),
                          [frames](std::size_t frame) { return (*frames)[frame]; }};
    return ByteProducer(
        [source = std::move(source)](const ByteSink& sink) { return streamTiaWav(source, sink); });
}

std::string moduleNote(const Conversion& c) {
    // Without a module the note is empty, not an error.
    return c.module ? trackerSummary(*c.module) : std::string();
}

// Order matters: includeOutput() takes the first row and furtherOutputs() the rest. Fields left
// off the end keep their defaults, so the "wav" row spells out nullptr and false only to reach its
// stream function.
constexpr std::array kOutputs = {
    OutputChoice{"output", "the include file: the two tone tables of the 2600 player",
                 kSongIncludeName, kSongIncludeName, "the include file", includeBytes},
    OutputChoice{"csv", "one CSV row per table line, to see how well each pitch fits", "steps.csv",
                 "steps.csv", "the CSV", csvBytes},
    OutputChoice{"wav", "a WAV of how an NTSC Atari 2600 plays the two channels (left and right)",
                 "preview.wav", "preview.wav", "the WAV", wavBytes, nullptr, false, wavStream},
    OutputChoice{"rom", "a 4 KiB Atari 2600 cartridge that plays the song in a loop", "song.bin",
                 "song.bin", "the cartridge", romBytes},
    OutputChoice{"ttt",
                 "a TIATracker module of the song, to edit in the tracker and export with its "
                 "replayer into a game",
                 "song.ttt", "song.ttt", "the TIATracker module", moduleBytes, moduleNote, true},
    OutputChoice{"ttt-wav", "a WAV of the TIATracker module as the tracker's replayer plays it",
                 "module.wav", "module.wav", "the module's WAV", moduleWavBytes, moduleNote, true,
                 moduleWavStream},
};

}  // namespace

std::span<const OutputChoice> outputChoices() { return kOutputs; }

Result<OutputFile> outputFile(const OutputChoice& row, const Conversion& conversion,
                              std::filesystem::path path) {
    OutputFile file{std::move(path), {}, {}};
    // A stream function wins over `bytes`: "wav" has both, so it gets a producer and its content
    // stays empty, while "csv" has its whole text made here.
    if (row.stream != nullptr) {
        Result<ByteProducer> producer = row.stream(conversion);
        if (!producer) return producer.error();
        file.produce = std::move(producer.value());
    } else {
        Result<std::string> bytes = row.bytes(conversion);
        if (!bytes) return bytes.error();
        file.content = std::move(bytes.value());
    }
    return file;
}

const OutputChoice& includeOutput() { return kOutputs.front(); }

bool needsModule(std::span<const OutputChoice* const> outputs) {
    // Null entries are skipped and an empty list gives false; "csv" with "ttt" gives true.
    return std::any_of(outputs.begin(), outputs.end(),
                       [](const OutputChoice* o) { return o != nullptr && o->module; });
}

std::span<const OutputChoice> furtherOutputs() { return std::span(kOutputs).subspan(1); }

}  // namespace corvane
