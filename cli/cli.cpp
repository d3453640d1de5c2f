#include "cli/cli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/outputs.h"
#include "cli/progress_bar.h"
#include "common/text.h"
#include "conversion/conversion_run.h"
#include "emulation/minimal_machine.h"
#include "emulation/psid_header.h"
#include "output/file_output.h"
#include "output/song_include.h"
#include "sidplay/full_c64_machine.h"

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "unknown"
#endif

namespace corvane {
namespace {

constexpr const char* kStandardOutput = "-";

// "1:4" for mask 3: one sample every mask + 1 frames.
std::string resolutionName(ResolutionMask mask) { return "1:" + std::to_string(mask + 1); }

struct Options {
    std::vector<std::string> tunes;
    int subtune = 1;
    std::string resolution = "1:1";
    std::string output = kSongIncludeName;
    std::string csv;
    std::string wav;
    std::string rom;
    bool strict = false;
    bool info = false;
    std::string outDir;
    unsigned jobs = 0;
    std::string summary;
    std::string arrange = "rotate";
    std::string transpose = "0";
    std::string machine = "minimal";
    std::string kernal;
    std::string basic;
    std::string chargen;
};

// "N" or "auto": a shift in semitones within two octaves, decimals allowed.
bool parseTransposition(const std::string& text, Transposition& transposition) {
    if (text == "auto") {
        transposition = {true, 0.0};
        return true;
    }
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    double semitones = 0.0;
    const auto [end, error] = std::from_chars(first, last, semitones);
    if (error != std::errc{} || end != last || !std::isfinite(semitones) ||
        std::fabs(semitones) > kTranspositionLimit) {
        return false;
    }
    transposition = {false, semitones};
    return true;
}

// ", arrangement audible, auto-transposed -2.5 semitones": what the run did beyond
// the classic rotate in the tune's own key.
std::string arrangementNote(const ConversionRequest& request, const Conversion& c) {
    std::string note;
    if (request.arrangement == Arrangement::Audible) note += ", arrangement audible";
    char shift[48];
    std::snprintf(shift, sizeof shift, "%+g", c.semitones);
    if (request.transposition.automatic) {
        note += c.semitones == 0.0 ? ", auto-transposed by 0: no shift fits better"
                                   : std::string(", auto-transposed ") + shift + " semitones";
    } else if (c.semitones != 0.0) {
        note += std::string(", transposed ") + shift + " semitones";
    }
    return note;
}

// "fit: 87 % of audible steps kept, mean error 14 cents"
std::string fitText(const SongFit& fit) {
    if (fit.audibleSteps == 0) return "fit: no voice heard";
    // Rounded down: "100 %" only when every audible step is kept.
    const int kept = static_cast<int>(std::floor(fit.keptShare * 100.0));
    const long cents = std::lround(fit.meanCentsError);
    return "fit: " + std::to_string(kept) + " % of audible steps kept, mean error " +
           std::to_string(cents) + (cents == 1 ? " cent" : " cents");
}

// The ROM images named on the command line, read and checked.
Result<C64RomImages> readRoms(const Options& options) {
    C64RomImages roms;
    const struct {
        C64Rom rom;
        const std::string& path;
        std::vector<std::uint8_t>& image;
    } named[] = {{C64Rom::Kernal, options.kernal, roms.kernal},
                 {C64Rom::Basic, options.basic, roms.basic},
                 {C64Rom::Chargen, options.chargen, roms.chargen}};
    for (const auto& n : named) {
        if (n.path.empty()) continue;
        Result<std::vector<std::uint8_t>> image = readC64Rom(n.rom, n.path);
        if (!image) return Error{image.message()};
        n.image = std::move(image.value());
    }
    return roms;
}

// One output of the run: what it is and where it goes.
struct Wanted {
    OutputKind kind;
    std::string path;
};

int usageError(std::ostream& err, const std::string& message) {
    err << "corvane-cli: " << message << " (see corvane-cli --help)\n";
    return 2;
}

// Two names for one file (after resolving "..", "." and symlinks) would
// leave only the last output in it.
std::filesystem::path identity(const std::string& path) {
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ignored);
    return (resolved.empty() ? absolute : resolved).lexically_normal();
}

// `from "Commando" by Rob Hubbard, song 1 of 19`
std::string tuneDescription(const Conversion& c, const std::string& path) {
    const PsidHeader& h = c.header;
    std::string text = "from \"" + (h.title.empty() ? path : h.title) + "\"";
    if (!h.author.empty()) text += " by " + h.author;
    text += ", song " + std::to_string(c.subtune);
    if (h.songs > 0) text += " of " + std::to_string(h.songs);
    return text;
}

std::string flagList(std::uint32_t speed, int songs) {
    // Bit n: song n + 1 runs from the CIA timer; songs past 32 share bit 31.
    std::string cia;
    for (int song = 1; song <= songs && song <= 32; ++song) {
        if (speed >> (song - 1) & 1) cia += (cia.empty() ? "" : ", ") + std::to_string(song);
    }
    return cia.empty() ? "every song timed by the video frame"
                       : "CIA timer for song " + cia + "; the others by the video frame";
}

int printInfo(const std::string& path, std::ostream& out, std::ostream& err) {
    Result<TuneFile> file = readTuneFile(path);
    if (!file) {
        err << "corvane-cli: " << file.message() << "\n";
        return 1;
    }
    Result<PsidHeader> header = parsePsidHeader(file.value().bytes, path);
    if (!header) {
        err << "corvane-cli: " << header.message() << "\n";
        return 1;
    }
    const PsidHeader& h = header.value();
    const auto address = [](std::uint16_t a, const char* zeroMeans) {
        return a == 0 ? std::string("$0000 (") + zeroMeans + ")" : hexAddress(a);
    };
    out << "file:       " << path << "\n"
        << "format:     " << h.magic << " version " << h.version << "\n"
        << "title:      " << h.title << "\n"
        << "author:     " << h.author << "\n"
        << "released:   " << h.released << "\n"
        << "songs:      " << h.songs << " (start song " << h.startSong << ")\n"
        << "clock:      " << videoClockName(h.clock) << "\n"
        << "SID model:  " << sidModelName(h.sidModel) << "\n"
        << "load:       " << address(h.load, "from the data's first two bytes") << "\n"
        << "init:       " << hexAddress(h.init) << "\n"
        << "play:       " << address(h.play, "installed by init") << "\n"
        << "speed:      " << flagList(h.speed, h.songs) << "\n"
        << std::flush;
    if (!out) {
        err << "corvane-cli: cannot write to standard output\n";
        return 1;
    }
    return 0;
}

}  // namespace

int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    Options options;
    CLI::App app{
        "Converts a C64 tune (PSID or RSID .sid file) into \"tsmsong.h\", the two tone tables "
        "of an Atari 2600 player.",
        "corvane-cli"};
    app.set_version_flag("--version", std::string("corvane-cli ") + CORVANE_VERSION);
    app.add_option("tune", options.tunes,
                   "The tune to convert, e.g. examples/corvane-demo.sid; with --out-dir, any "
                   "number of tunes and folders (searched for .sid files)")
        ->required()
        ->type_name("TUNE.sid");
    app.add_option("--subtune", options.subtune,
                   "Subtune to play, counted from 1 (default 1), e.g. --subtune 2")
        ->type_name("N");
    std::map<std::string, ResolutionMask> resolutions;
    std::vector<std::string> names;
    std::string choices;
    for (ResolutionMask mask : kResolutionMasks) {
        names.push_back(resolutionName(mask));
        resolutions[names.back()] = mask;
        choices += (choices.empty() ? "" : "|") + names.back();
    }
    app.add_option("--resolution", options.resolution,
                   "One sample every 1, 2, 4, 8 or 16 frames (default 1:1), e.g. --resolution 1:4")
        ->check(CLI::IsMember(names).description(""))
        ->type_name(choices);
    app.add_option("-o,--output", options.output,
                   "Where to write the include file (default tsmsong.h, unless other outputs "
                   "are named), e.g. -o songs/tsmsong.h")
        ->type_name("PATH");
    // With --out-dir these take no PATH: each tune's folder gets its own.
    app.add_option("--csv", options.csv,
                   "Also write one CSV row per table line, to see how well each pitch fits, "
                   "e.g. --csv steps.csv")
        ->type_name("PATH")
        ->expected(0, 1);
    app.add_option("--wav", options.wav,
                   "Also write a WAV of how an NTSC Atari 2600 plays the two channels (left and "
                   "right), e.g. --wav preview.wav")
        ->type_name("PATH")
        ->expected(0, 1);
    app.add_option("--rom", options.rom,
                   "Also write a 4 KiB Atari 2600 cartridge that plays the song in a loop, "
                   "e.g. --rom song.bin")
        ->type_name("PATH")
        ->expected(0, 1);
    app.add_option("--arrange", options.arrange,
                   "How the three SID voices share the two TIA channels: rotate (default) lets "
                   "them take turns, audible plays what a listener hears (the loudest voices by "
                   "their envelopes, drums as noise, pitches at the tune's own clock), e.g. "
                   "--arrange audible")
        ->check(CLI::IsMember({"rotate", "audible"}).description(""))
        ->type_name("rotate|audible");
    app.add_option("--transpose", options.transpose,
                   "Shift every pitch by N semitones, decimals allowed, -24 to 24 (default 0); "
                   "auto tries -6 to +6 in tenths and keeps the best fit, e.g. --transpose -2.5")
        ->type_name("N|auto");
    app.add_flag("--strict", options.strict,
                 "Treat any warning as an error: write nothing and exit 1, e.g. --strict");
    app.add_flag("--info", options.info,
                 "Print what the tune's header says about it and write nothing, e.g. --info");
    app.add_option("--out-dir", options.outDir,
                   "Convert every tune named into a folder of its own under DIR (tsmsong.h, and "
                   "steps.csv, preview.wav, song.bin with --csv, --wav, --rom), e.g. "
                   "--out-dir converted")
        ->type_name("DIR");
    app.add_option("-j,--jobs", options.jobs,
                   "With --out-dir: tunes converted at once (default: one per core), e.g. -j 4")
        ->type_name("N")
        ->check(CLI::PositiveNumber.description(""));
    app.add_option("--summary", options.summary,
                   "With --out-dir: also write the summary table as CSV, e.g. --summary fit.csv")
        ->type_name("PATH");
    app.add_option("--machine", options.machine,
                   "The C64 that plays the tune: minimal (default; RAM, 6502 and SID registers, "
                   "fast) or c64 (libsidplayfp's full C64 with CIAs, VIC and every opcode, for "
                   "tunes the minimal one warns about), e.g. --machine c64")
        ->check(CLI::IsMember({"minimal", "c64"}).description(""))
        ->type_name("minimal|c64");
    app.add_option("--kernal", options.kernal,
                   "With --machine c64: an image of a C64 KERNAL ROM you own (8,192 bytes), for "
                   "tunes that use the KERNAL, e.g. --kernal kernal.rom")
        ->type_name("PATH");
    app.add_option("--basic", options.basic,
                   "With --machine c64: an image of the C64 BASIC ROM you own (8,192 bytes), for "
                   "BASIC tunes, e.g. --basic basic.rom")
        ->type_name("PATH");
    app.add_option("--chargen", options.chargen,
                   "With --machine c64: an image of the C64 character ROM you own (4,096 bytes), "
                   "e.g. --chargen chargen.rom")
        ->type_name("PATH");
    app.footer(
        "A PATH of - means standard output (one output at most).\n"
        "Examples:\n"
        "  corvane-cli tune.sid\n"
        "  corvane-cli tune.sid --subtune 3 --resolution 1:2 -o tsmsong.h --csv steps.csv\n"
        "  corvane-cli tune.sid --wav preview.wav --rom song.bin\n"
        "  corvane-cli tune.sid --arrange audible --transpose auto --wav preview.wav\n"
        "  corvane-cli tune.sid --info\n"
        "  corvane-cli tune.sid --machine c64 --resolution 1:4\n"
        "  corvane-cli tunes/ more.sid --out-dir converted --csv --wav -j 4");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        return usageError(err, e.what());
    }
    Transposition transposition;
    if (!parseTransposition(options.transpose, transposition)) {
        return usageError(err, "--transpose: \"" + options.transpose +
                                   "\" is neither a number of semitones from -24 to 24 nor auto");
    }
    const Arrangement arrangement =
        options.arrange == "audible" ? Arrangement::Audible : Arrangement::Rotate;
    const bool batch = !options.outDir.empty();
    if (!batch) {
        if (options.tunes.size() > 1) {
            return usageError(err, "several tunes need --out-dir, a folder to put them in");
        }
        for (const char* name : {"--jobs", "--summary"}) {
            if (app.count(name) > 0) return usageError(err, std::string(name) + " needs --out-dir");
        }
        for (const char* name : {"--csv", "--wav", "--rom"}) {
            if (app.count(name) > 0 && app[name]->as<std::string>().empty()) {
                return usageError(err, std::string(name) + " needs a PATH (or --out-dir)");
            }
        }
    }
    const bool fullC64 = options.machine == "c64";
    for (const char* name : {"--kernal", "--basic", "--chargen"}) {
        if (app.count(name) > 0 && !fullC64) {
            return usageError(err, std::string(name) + " needs --machine c64");
        }
    }
    const std::string& tune = options.tunes.front();
    if (options.info) {
        if (options.tunes.size() > 1) return usageError(err, "--info takes one tune");
        return printInfo(tune, out, err);
    }
    const bool progressBar = &err == &std::cerr && ::isatty(STDERR_FILENO);
    C64RomImages roms;
    if (fullC64) {
        Result<C64RomImages> read = readRoms(options);
        if (!read) {
            err << "corvane-cli: " << read.message() << "\n";
            return 1;
        }
        roms = std::move(read.value());
    }
    if (batch) {
        if (app.count("--output") > 0) {
            return usageError(err,
                              "with --out-dir each tune's include file is DIR/NAME/tsmsong.h; "
                              "-o names no file there");
        }
        for (const char* name : {"--csv", "--wav", "--rom"}) {
            if (!app[name]->as<std::string>().empty()) {
                return usageError(err, "with --out-dir, " + std::string(name) +
                                           " takes no PATH (each tune's folder gets its own); "
                                           "put it after the tunes");
            }
        }
        BatchJob job;
        job.inputs = options.tunes;
        job.outDir = options.outDir;
        job.request = {"", options.subtune, resolutions.at(options.resolution), arrangement,
                       transposition};
        job.csv = app.count("--csv") > 0;
        job.wav = app.count("--wav") > 0;
        job.rom = app.count("--rom") > 0;
        job.strict = options.strict;
        job.jobs = options.jobs;
        job.summaryPath = options.summary;
        job.progressBar = progressBar;
        if (fullC64) {
            job.makeMachine = [roms]() -> std::unique_ptr<TuneMachine> {
                return std::make_unique<FullC64Machine>(FullC64Options{roms, {}});
            };
        } else {
            job.makeMachine = [] { return std::make_unique<MinimalMachine>(); };
        }
        return runBatch(job, out, err);
    }

    // The include file is written unless the command names only other
    // outputs: a preview alone should not replace the song.
    std::vector<Wanted> wanted;
    const bool otherOutputs = !options.csv.empty() || !options.wav.empty() || !options.rom.empty();
    if (app.count("--output") > 0 || !otherOutputs) {
        wanted.push_back({OutputKind::Include, options.output});
    }
    if (!options.csv.empty()) wanted.push_back({OutputKind::Csv, options.csv});
    if (!options.wav.empty()) wanted.push_back({OutputKind::Wav, options.wav});
    if (!options.rom.empty()) wanted.push_back({OutputKind::Rom, options.rom});
    int toStdout = 0;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (wanted[i].path == kStandardOutput) {
            if (++toStdout > 1) return usageError(err, "only one output can go to standard output");
            continue;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (wanted[j].path != kStandardOutput &&
                identity(wanted[j].path) == identity(wanted[i].path)) {
                return usageError(err, "two outputs name the same file \"" + wanted[i].path +
                                           "\" (\"" + wanted[j].path + "\")");
            }
        }
    }

    const ConversionRequest request{tune, options.subtune, resolutions.at(options.resolution),
                                    arrangement, transposition};
    const TiaSoundTable sounds;
    Result<Conversion> converted = Error{""};
    if (fullC64) {
        FullC64Options c64{std::move(roms), {}};
        // The full C64 takes seconds; a terminal sees it working.
        ProgressBar bar(err, "frame");
        if (progressBar) {
            c64.progress = [&bar](std::size_t done, std::size_t total) { bar(done, total); };
        }
        FullC64Machine machine(std::move(c64));
        converted = runConversion(request, machine, sounds);
    } else {
        MinimalMachine machine;
        converted = runConversion(request, machine, sounds);
    }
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

    std::vector<OutputFile> files;
    std::string stdoutBytes;
    std::string stdoutName;
    bool anyToStdout = false;
    for (const Wanted& w : wanted) {
        Result<std::string> bytes = outputBytes(w.kind, song);
        if (!bytes) {
            err << "corvane-cli: " << bytes.message() << "\n";
            return 1;
        }
        if (w.path == kStandardOutput) {
            stdoutBytes = std::move(bytes.value());
            stdoutName = outputName(w.kind);
            anyToStdout = true;
        } else {
            files.push_back({w.path, std::move(bytes.value())});
        }
    }
    if (Status written = writeFilesAtomically(files); !written) {
        err << "corvane-cli: " << written.message() << "\n";
        return 1;
    }
    if (anyToStdout) {
        out.write(stdoutBytes.data(), static_cast<std::streamsize>(stdoutBytes.size()));
        out.flush();
        if (!out) {
            err << "corvane-cli: cannot write to standard output ("
                << groupedNumber(stdoutBytes.size()) << " bytes)\n";
            return 1;
        }
    }

    std::string wrote;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0) wrote += i + 1 == files.size() && !anyToStdout ? " and " : ", ";
        wrote += files[i].path.string();
    }
    if (anyToStdout) {
        wrote += (wrote.empty() ? "" : " and ") + stdoutName + " to standard output";
    }
    std::ostream& report = anyToStdout ? err : out;
    report << "wrote " << wrote << " " << tuneDescription(result, tune) << " (resolution "
           << resolutionName(song.mask) << ", " << groupedNumber(result.playCalls)
           << (fullC64 ? " frames on the full C64" : " play calls")
           << arrangementNote(request, result) << "); " << fitText(result.fit) << "\n";
    for (const std::string& warning : result.warnings) err << "warning: " << warning << "\n";
    return 0;
}

}  // namespace corvane
