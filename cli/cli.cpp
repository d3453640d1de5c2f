#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <map>
#include <string>
#include <vector>

#include "common/text.h"
#include "conversion/conversion_run.h"
#include "emulation/minimal_machine.h"
#include "output/cartridge.h"
#include "output/file_output.h"
#include "output/song_include.h"
#include "output/step_report.h"
#include "output/wav_preview.h"

namespace corvane {
namespace {

// "1:4" for mask 3: one sample every mask + 1 frames.
std::string resolutionName(ResolutionMask mask) { return "1:" + std::to_string(mask + 1); }

struct Options {
    std::string tune;
    int subtune = 1;
    std::string resolution = "1:1";
    std::string output = kSongIncludeName;
    std::string csv;
    std::string wav;
    std::string rom;
    bool strict = false;
};

}  // namespace

int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    Options options;
    CLI::App app{
        "Converts a C64 tune (PSID .sid file) into \"tsmsong.h\", the two tone tables of an "
        "Atari 2600 player.",
        "corvane-cli"};
    app.add_option("tune", options.tune, "The tune to convert, e.g. examples/corvane-demo.sid")
        ->required()
        ->type_name("TUNE.sid");
    app.add_option("--subtune", options.subtune,
                   "Subtune to play, counted from 1 (default 1), e.g. --subtune 2")
        ->type_name("N");
    std::map<std::string, ResolutionMask> resolutions;
    std::vector<std::string> names;
    for (ResolutionMask mask : kResolutionMasks) {
        names.push_back(resolutionName(mask));
        resolutions[names.back()] = mask;
    }
    app.add_option("--resolution", options.resolution,
                   "One sample every 1, 2, 4, 8 or 16 frames (default 1:1), e.g. --resolution 1:4")
        ->check(CLI::IsMember(names))
        ->type_name("1:1|1:2|1:4|1:8|1:16");
    app.add_option("-o,--output", options.output,
                   "Where to write the include file (default tsmsong.h; - for standard output), "
                   "e.g. -o songs/tsmsong.h")
        ->type_name("PATH");
    app.add_option("--csv", options.csv,
                   "Also write one CSV row per table line, to see how well each pitch fits, "
                   "e.g. --csv steps.csv")
        ->type_name("PATH");
    app.add_option("--wav", options.wav,
                   "Also write a WAV of how an NTSC Atari 2600 plays the two channels (left and "
                   "right), e.g. --wav preview.wav")
        ->type_name("PATH");
    app.add_option("--rom", options.rom,
                   "Also write a 4 KiB Atari 2600 cartridge that plays the song in a loop, "
                   "e.g. --rom song.bin")
        ->type_name("PATH");
    app.add_flag("--strict", options.strict,
                 "Treat any warning as an error: write nothing and exit 1, e.g. --strict");
    app.footer(
        "Examples:\n"
        "  corvane-cli tune.sid\n"
        "  corvane-cli tune.sid --subtune 3 --resolution 1:2 -o tsmsong.h --csv steps.csv\n"
        "  corvane-cli tune.sid --wav preview.wav --rom song.bin");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e, out, err);
        return status == 0 ? 0 : 2;
    }

    const bool includeToStdout = options.output == "-";
    if (includeToStdout && options.csv == "-") {
        err << "corvane-cli: the include file and the CSV cannot both go to standard output\n";
        return 2;
    }

    const ConversionRequest request{options.tune, options.subtune,
                                    resolutions.at(options.resolution)};
    const TiaSoundTable sounds;
    MinimalMachine machine;
    Result<Conversion> converted = runConversion(request, machine, sounds);
    if (!converted) {
        err << "corvane-cli: " << converted.message() << "\n";
        return 1;
    }
    const Conversion& result = converted.value();
    const Song& song = result.song;
    if (options.strict && !result.warnings.empty()) {
        err << "corvane-cli: " << result.warnings.front() << " (--strict: nothing written)\n";
        return 1;
    }

    const std::string include = songIncludeText(song);
    std::vector<OutputFile> files;
    std::string stdoutText;
    if (includeToStdout) {
        stdoutText = include;
    } else {
        files.push_back({options.output, include});
    }
    if (!options.csv.empty()) {
        std::string csv = stepReportCsv(song);
        if (options.csv == "-") {
            stdoutText = std::move(csv);
        } else {
            files.push_back({options.csv, std::move(csv)});
        }
    }
    if (!options.wav.empty()) {
        Result<std::string> wav = previewWav(song);
        if (!wav) {
            err << "corvane-cli: " << wav.message() << "\n";
            return 1;
        }
        files.push_back({options.wav, std::move(wav.value())});
    }
    if (!options.rom.empty()) files.push_back({options.rom, cartridgeImage(song)});
    if (Status written = writeFilesAtomically(files); !written) {
        err << "corvane-cli: " << written.message() << "\n";
        return 1;
    }
    out << stdoutText << std::flush;

    std::string wrote;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0) wrote += i + 1 == files.size() ? " and " : ", ";
        wrote += files[i].path.string();
    }
    if (wrote.empty()) wrote = "the tables to standard output";
    std::ostream& report = stdoutText.empty() ? out : err;
    report << "wrote " << wrote << " (resolution " << resolutionName(song.mask) << ", "
           << groupedNumber(result.playCalls) << " play calls)\n";
    for (const std::string& warning : result.warnings) err << "warning: " << warning << "\n";
    return 0;
}

}  // namespace corvane
