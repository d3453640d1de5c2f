#include "cli/batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <tuple>

#include "cli/error_line.h"
#include "cli/progress_bar.h"
#include "cli/remedy_words.h"
#include "cli/signal_cleanup.h"
#include "common/text.h"
#include "emulation/psid_header.h"
#include "emulation/tune_file.h"
#include "machines/auto_machine.h"
#include "output/file_output.h"
#include "output/written_run.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Kind = FoundTune::Kind;

constexpr char kTuneExtension[] = ".sid";
// Room for "-NNN" after a folder name within the 255 bytes a name may have.
constexpr std::size_t kFolderNameLimit = 240;

bool endsWithSid(const std::string& name) {
    const std::size_t n = sizeof kTuneExtension - 1;
    if (name.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(name[name.size() - n + i]);
        if (std::tolower(c) != kTuneExtension[i]) return false;
    }
    return true;
}

// A tune in a folder: a name ending in ".sid" with something before it.
bool isSidName(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.size() > sizeof kTuneExtension - 1 && endsWithSid(name);
}

const char* specialKind(fs::file_type type) {
    switch (type) {
        case fs::file_type::fifo: return "a FIFO";
        case fs::file_type::socket: return "a socket";
        case fs::file_type::block:
        case fs::file_type::character: return "a device";
        default: break;
    }
    return "not a regular file";
}

// One folder and its sub-folders. Links to folders are not followed (a link
// loop cannot trap the scan); a link to a tune is taken as the tune.
void scanFolder(const fs::path& top, const fs::path& folder, std::vector<FoundTune>& found) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        const fs::directory_entry& entry = *it;
        std::error_code kindError;
        const fs::file_status own = entry.symlink_status(kindError);
        if (!kindError && own.type() == fs::file_type::directory) {
            scanFolder(top, entry.path(), found);
            continue;
        }
        if (!isSidName(entry.path())) continue;
        const fs::path below = entry.path().lexically_relative(top);
        const fs::file_status status = entry.status(kindError);
        if (kindError) {
            // Gone since the folder was read, or a link to nothing.
            found.push_back(
                {entry.path(), below, Kind::Unreadable,
                 "cannot open \"" + entry.path().string() + "\": " + kindError.message()});
        } else if (status.type() == fs::file_type::regular) {
            found.push_back({entry.path(), below, Kind::Tune, ""});
        } else if (status.type() != fs::file_type::directory) {
            found.push_back(
                {entry.path(), below, Kind::Skipped,
                 std::string(specialKind(status.type())) + ", not a tune file; it was not opened"});
        }
    }
    if (error) {
        found.push_back({folder, folder.lexically_relative(top), Kind::Unreadable,
                         "cannot read folder \"" + folder.string() + "\": " + error.message()});
    }
}

// With --subtune all a run is a song, each in a folder inside its tune's.
bool everySong(const BatchJob& job) { return job.subtunes.kind == SubtuneChoice::Kind::All; }
const char* runsWord(const BatchJob& job) { return everySong(job) ? "songs" : "tunes"; }

// Each song of a tune converted song by song has a folder "song-03" in the
// tune's: made under that name, and known again by it on the next run.
constexpr std::string_view kSongFolderPrefix = "song-";

std::string songFolderName(int song) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d", song);
    return std::string(kSongFolderPrefix) + number;
}

bool isSongFolderName(const std::string& name) {
    return name.size() > kSongFolderPrefix.size() && name.starts_with(kSongFolderPrefix) &&
           name.find_first_not_of("0123456789", kSongFolderPrefix.size()) == std::string::npos;
}

enum class Outcome { Converted, Warnings, Refused, Failed, Unreadable, Skipped };

struct TuneReport {
    fs::path tune;
    // The tune's bytes, when its header was read to plan its songs: each
    // song's run reads them here, not from the disk again.
    std::shared_ptr<const TuneFile> file;
    int song = 1;
    std::string title;
    fs::path folder;
    Outcome outcome = Outcome::Refused;
    std::string message;  // the error, or the first warning
    std::size_t warnings = 0;
    SongFit fit;
    PlayedOn playedOn;       // with `auto`: the machine chosen, and why
    double semitones = 0.0;  // the transposition the song was made with
    // The TIATracker module, when the batch makes one: its ROM with the
    // player and framework, the bytes left in a 4 KiB cartridge (negative:
    // too large), and where it loops.
    bool module = false;
    int moduleBytes = 0;
    int moduleLeft = 0;
    std::string loop;  // "12.3 s", "none" (looked for, not found) or "-"

    bool voiceHeard() const { return fit.audibleSteps > 0; }
    bool wrote() const { return outcome == Outcome::Converted || outcome == Outcome::Warnings; }
};

const char* outcomeName(Outcome o) {
    switch (o) {
        case Outcome::Converted: return "converted";
        case Outcome::Warnings: return "warnings";
        case Outcome::Refused: return "refused";
        case Outcome::Unreadable: return "unreadable";
        case Outcome::Skipped: return "skipped";
        case Outcome::Failed: break;
    }
    return "failed";
}

// One folder per tune, named after its file; of tunes with one name (from
// different folders) the first by its path below the scanned folder keeps
// it, the second gets "-2", and so on: the same tune gets the same folder
// whatever the order the tunes are named in.
std::vector<fs::path> folderNames(const std::vector<FoundTune>& tunes, const fs::path& outDir) {
    std::vector<std::size_t> order(tunes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&tunes](std::size_t a, std::size_t b) {
        return std::tie(tunes[a].below, tunes[a].path) < std::tie(tunes[b].below, tunes[b].path);
    });
    std::vector<fs::path> folders(tunes.size());
    std::set<std::string> taken;
    for (const std::size_t i : order) {
        const std::string stem = tuneFolderName(tunes[i].path);
        std::string name = stem;
        for (int n = 2; !taken.insert(name).second; ++n) name = stem + "-" + std::to_string(n);
        folders[i] = outDir / name;
    }
    return folders;
}

// The runs of a collection: one per tune, or one per song of each tune
// (each in a folder "song-NN" of the tune's folder). A tune whose header
// cannot be read for its songs is one run, refused when it comes.
std::vector<TuneReport> plannedRuns(const std::vector<FoundTune>& tunes,
                                    const std::vector<fs::path>& folders, const BatchJob& job,
                                    std::ostream& err) {
    std::vector<TuneReport> runs;
    for (std::size_t i = 0; i < tunes.size(); ++i) {
        TuneReport run;
        run.tune = tunes[i].path;
        run.folder = folders[i];
        run.song = job.subtunes.song;
        if (job.subtunes.kind == SubtuneChoice::Kind::Song) {
            runs.push_back(run);
            continue;
        }
        Result<TuneFile> file = readTuneFile(tunes[i].path);
        Result<PsidHeader> header =
            file ? parsePsidHeader(file.value().bytes, file.value().name) : file.error();
        if (!header) {
            run.message = withRemedy(header.error());
            runs.push_back(run);
            continue;
        }
        const std::string warning =
            songChoiceWarning(job.subtunes, header.value(), file.value().name);
        if (!warning.empty()) err << "warning: " << escapeControls(warning) << "\n";
        file.value().header = header.value();
        run.file = std::make_shared<const TuneFile>(std::move(file.value()));
        for (int song : chosenSongs(job.subtunes, header.value())) {
            run.song = song;
            if (everySong(job)) run.folder = folders[i] / songFolderName(song);
            runs.push_back(run);
        }
    }
    return runs;
}

// What the batch's threads share about their writes: how many are on disk
// now, and whether one is. A signal ends the batch as soon as no write is
// under way; a tune still read (from a FIFO that waits for its writer, say)
// or converted is simply not written.
struct WriteCount {
    std::atomic<int> underWay{0};
    std::atomic<std::size_t> written{0};
};

// The names of the song folders ("song-03") an earlier --subtune all run
// made in a tune's folder. Only names are read here: the write opens each
// without following a link.
std::vector<std::string> songFoldersIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (isSongFolderName(name)) names.push_back(name);
    }
    return names;
}

// Converts one tune and writes its files, unless the batch has been asked to
// stop by then.
void convertOne(const BatchJob& job, const BatchInterrupts& interrupts, WriteCount& writes,
                TuneReport& report) {
    if (!report.message.empty()) return;  // refused while planned
    Result<TuneFile> file =
        report.file ? Result<TuneFile>(*report.file) : readTuneFile(report.tune);
    if (!file) {
        report.message = withRemedy(file.error());
        return;
    }
    ConversionRequest request = job.request;
    request.path = report.tune.string();
    request.subtune = report.song;
    std::vector<const OutputChoice*> outputs{&includeOutput()};
    outputs.insert(outputs.end(), job.outputs.begin(), job.outputs.end());
    RunWrite ask;
    ask.strict = job.strict;
    for (const OutputChoice* o : outputs) ask.outputs.push_back({o, report.folder / o->batchFile});
    // The folder is made with the files, and only with them. A song's
    // folder inside its tune's is made by the first of its songs.
    WriteOptions& write = ask.write;
    write.folder = report.folder;
    write.folderLevels = everySong(job) ? 2 : 1;
    // Nothing inside OUT is followed: a link planted there as a tune's
    // folder or file would send the write elsewhere.
    write.noLinks = true;
    // A folder is one run's result: what an earlier run wrote there and
    // this one does not goes with this write.
    for (const OutputChoice& o : outputChoices()) {
        if (std::find(outputs.begin(), outputs.end(), &o) == outputs.end()) {
            write.stale.emplace_back(o.batchFile);
        }
    }
    // A tune converted song by song holds no outputs of a run of one song,
    // and one converted as one song no song folders of an earlier run.
    if (everySong(job)) {
        for (const OutputChoice& o : outputChoices()) write.staleAbove.emplace_back(o.batchFile);
    } else {
        write.staleFolders = songFoldersIn(report.folder);
        for (const OutputChoice& o : outputChoices()) {
            write.staleFolderFiles.emplace_back(o.batchFile);
        }
    }
    // The batch syncs its file system once, before it says what it wrote.
    write.syncEachFile = false;
    // Said to be under way before the last look at the signal, so that the
    // batch, once it sees none under way after a signal, knows none starts.
    bool underWay = false;
    ask.beforeWriting = [&writes, &interrupts, &underWay](const WrittenRun&) -> Status {
        writes.underWay.fetch_add(1);
        underWay = true;
        if (interrupts.stopSignal() != 0) {
            return Error{"not written: the batch was interrupted"};
        }
        return success();
    };
    struct Done {
        std::atomic<int>& count;
        const bool& underWay;
        ~Done() {
            if (underWay) count.fetch_sub(1);
        }
    } done{writes.underWay, underWay};
    std::unique_ptr<TuneMachine> machine = job.makeMachine();
    const TiaSoundTable sounds;
    const WrittenRun run = convertAndWrite(file.value(), request, *machine, sounds, ask);
    if (run.conversion) {
        report.title = run.conversion->header.title;
        report.song = run.conversion->subtune;
        report.warnings = run.conversion->warnings.size();
    }
    switch (run.failedAt) {
        case RunStage::None: break;
        case RunStage::Converting:
            report.message = withRemedy(run.error);
            if (run.error.failure == Failure::Failed) report.outcome = Outcome::Failed;
            return;
        case RunStage::Strict:
            report.message =
                withRemedy(run.conversion->warnings.front()) + " (--strict: nothing written)";
            return;
        case RunStage::Stopped: report.message = run.error.message; return;
        case RunStage::Making:
        case RunStage::Writing:
            report.message = run.error.message;
            report.outcome = Outcome::Failed;
            return;
    }
    const Conversion& c = *run.conversion;
    report.fit = c.fit;
    report.playedOn = c.playedOn;
    report.semitones = c.semitones;
    if (c.module) {
        const CartridgeVerdict verdict = cartridgeVerdict(c.module->module);
        report.module = true;
        report.moduleBytes = verdict.bytes;
        report.moduleLeft = verdict.left;
        report.loop = "-";
        if (c.module->loop) {
            report.loop =
                secondsText(static_cast<double>(c.module->loop->start) / c.module->tuneFrameHz);
        } else if (c.module->loopSearched) {
            report.loop = "none";
        }
    }
    report.outcome = c.warnings.empty() ? Outcome::Converted : Outcome::Warnings;
    if (!c.warnings.empty()) report.message = withRemedy(c.warnings.front());
    writes.written.fetch_add(1);
}

// A CSV field, its controls and bytes that are not UTF-8 written out as the
// messages write them, quoted when it holds a comma or a quote.
std::string csvField(const std::string& raw) {
    const std::string text = escapeControls(raw);
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// A batch that makes the TIATracker module adds its columns: the module's
// bytes with player and framework, the bytes left for the game in a 4 KiB
// cartridge, where it loops, and the transposition chosen.
std::string moduleCsv(const TuneReport& r) {
    if (!r.module) return ",,,";
    return std::to_string(r.moduleBytes) + "," + std::to_string(r.moduleLeft) + "," + r.loop + "," +
           shortNumber(r.semitones, true);
}

std::string summaryCsv(const BatchJob& job, const std::vector<TuneReport>& reports) {
    const bool module = job.request.module;
    std::string csv =
        "tune,song,title,folder,result,warnings,audible_steps,kept_percent,mean_cents_error,";
    if (module) csv += "module_bytes,bytes_left,loop,semitones,";
    csv += "message";
    csv += job.machineChosen ? ",machine,machine_reason\n" : "\n";
    for (const TuneReport& r : reports) {
        char fit[64] = ",,";
        if (r.wrote() && r.voiceHeard()) {
            std::snprintf(fit, sizeof fit, "%d,%.1f,%.1f", r.fit.audibleSteps,
                          100.0 * r.fit.keptShare, r.fit.meanCentsError);
        } else if (r.wrote()) {
            std::snprintf(fit, sizeof fit, "0,,");
        }
        const std::string song = r.song > 0 ? std::to_string(r.song) : "";
        csv += csvField(r.tune.string()) + "," + song + "," + csvField(r.title) + "," +
               csvField(r.folder.string()) + "," + outcomeName(r.outcome) + "," +
               std::to_string(r.warnings) + "," + fit + "," +
               (module ? moduleCsv(r) + "," : std::string()) + csvField(r.message);
        if (job.machineChosen) {
            csv += "," + r.playedOn.machine + "," + csvField(r.playedOn.reason);
        }
        csv += "\n";
    }
    return csv;
}

// The table's order: tunes with a voice heard as they came, then those in
// which no voice was heard, then the failed, the refused, the unreadable and
// the skipped.
int summaryRank(const TuneReport& r) {
    if (r.wrote()) return r.voiceHeard() ? 0 : 1;
    switch (r.outcome) {
        case Outcome::Failed: return 2;
        case Outcome::Refused: return 3;
        case Outcome::Unreadable: return 4;
        default: break;
    }
    return 5;
}

const char* signalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: break;
    }
    return "a signal";
}

// The table on standard output, each failure's message on standard error;
// names are shown with their control characters written out. `runs` of the
// reports are conversions, the others what the scan could not take.
void printSummary(const BatchJob& job, const std::vector<TuneReport>& reports, std::size_t runs,
                  std::ostream& out, std::ostream& err) {
    std::size_t written = 0;
    std::size_t unreadable = 0;
    std::size_t skipped = 0;
    std::size_t onFullC64 = 0;
    const bool module = job.request.module;
    out << "result     warnings   kept  cents  song  "
        << (module ? "module   left    loop   shift  " : "") << "tune\n";
    for (const TuneReport& r : reports) {
        const std::string song = r.song > 0 ? std::to_string(r.song) : "-";
        char row[80];
        if (!r.wrote()) {
            std::snprintf(row, sizeof row, "%-10s %8zu  %5s  %5s  %4s  ", outcomeName(r.outcome),
                          r.warnings, "-", "-", song.c_str());
        } else if (!r.voiceHeard()) {
            std::snprintf(row, sizeof row, "%-10s %8zu  %-12s  %4s  ", outcomeName(r.outcome),
                          r.warnings, "no voice heard", song.c_str());
        } else {
            std::snprintf(row, sizeof row, "%-10s %8zu  %4.0f%%  %5.1f  %4s  ",
                          outcomeName(r.outcome), r.warnings, 100.0 * r.fit.keptShare,
                          r.fit.meanCentsError, song.c_str());
        }
        out << row;
        if (module && r.module) {
            char columns[80];
            std::snprintf(columns, sizeof columns, "%6d  %5d  %6s  %+6.1f  ", r.moduleBytes,
                          r.moduleLeft, r.loop.c_str(), r.semitones);
            out << columns;
        } else if (module) {
            out << "     -      -       -       -  ";
        }
        out << escapeControls(r.tune.string())
            << (r.title.empty() ? "" : " (\"" + escapeControls(r.title) + "\")") << "\n";
        const std::string message = escapeControls(r.message);
        if (r.wrote()) ++written;
        if (r.wrote() && r.playedOn.machine == kFullC64Name) {
            ++onFullC64;
            out << "           " << escapeControls(playedOnText(r.playedOn)) << "\n";
        }
        if (r.outcome == Outcome::Unreadable) ++unreadable;
        if (r.outcome == Outcome::Skipped) {
            ++skipped;
            out << "           skipped: " << message << "\n";
        } else if (!r.wrote()) {
            errorLine(err, r.message);
        } else if (r.outcome == Outcome::Warnings) {
            out << "           warning: " << message << "\n";
        }
    }
    out << groupedNumber(written) << " of " << groupedNumber(runs) << " " << runsWord(job)
        << " converted into " << escapeControls(job.outDir.string());
    if (unreadable > 0) out << "; " << groupedNumber(unreadable) << " could not be read";
    if (skipped > 0) out << "; " << groupedNumber(skipped) << " skipped";
    if (job.machineChosen) {
        out << "; " << groupedNumber(onFullC64) << " on the full C64, "
            << groupedNumber(written - onFullC64) << " on the minimal machine";
    }
    out << "\n";
}

// How the batch's conversions ended: all done, or stopped by a signal with
// `written` runs on disk and perhaps threads still reading or converting
// (which write nothing more, and end with the process).
struct BatchEnd {
    int signal = 0;
    std::size_t written = 0;
};

constexpr auto kBatchLook = std::chrono::milliseconds(5);

// Runs every planned conversion on the job's threads, until all are done or
// a signal asks the batch to stop.
BatchEnd convertAll(const BatchJob& job, std::vector<TuneReport>& reports, std::ostream& err) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned threads =
        static_cast<unsigned>(std::min<std::size_t>(job.jobs ? job.jobs : cores, reports.size()));
    // Shared with threads that may outlive this call when a signal stops the
    // batch: they end with the process.
    struct Shared {
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> done{0};
        std::atomic<unsigned> working{0};
        WriteCount writes;
        BatchInterrupts interrupts;
        std::mutex progress;
        ProgressBar bar;
        explicit Shared(std::ostream& err) : bar(err, "tune") {}
    };
    static std::unique_ptr<Shared> shared;
    shared = std::make_unique<Shared>(err);
    Shared& s = *shared;
    s.working = threads;
    auto work = [&job, &reports, &s] {
        for (std::size_t i; s.interrupts.stopSignal() == 0 && (i = s.next++) < reports.size();) {
            convertOne(job, s.interrupts, s.writes, reports[i]);
            const std::size_t finished = ++s.done;
            if (job.progressBar) {
                const std::lock_guard<std::mutex> lock(s.progress);
                s.bar(finished, reports.size());
            }
        }
        s.working.fetch_sub(1);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    while (s.working.load() > 0) {
        if (s.interrupts.stopSignal() != 0 && s.writes.underWay.load() == 0) {
            // Nothing is being written and nothing will be: the threads
            // left are reading or converting, and end with the process.
            // The bar stays as it is, and the batch's line starts below it.
            s.progress.lock();
            if (job.progressBar) err << "\n";
            for (std::thread& t : pool) t.detach();
            return {s.interrupts.stopSignal(), s.writes.written.load()};
        }
        std::this_thread::sleep_for(kBatchLook);
    }
    for (std::thread& t : pool) t.join();
    const BatchEnd end{s.interrupts.stopSignal(), s.writes.written.load()};
    // From here on a signal (the batch's own watcher is gone, and one that
    // came after its last look is delivered as the signals are let through
    // again) finds every tune's folder whole: it says how many were written.
    armWrittenNote("interrupted after writing " +
                       groupedNumber(static_cast<std::uint64_t>(end.written)) + " of " +
                       groupedNumber(reports.size()) + " " + runsWord(job) + " into " +
                       escapeControls(job.outDir.string()) + ", each folder whole",
                   true);
    shared.reset();
    return end;
}

// Makes what the batch wrote durable at once: one sync of OUT's file
// system instead of one per file.
Status syncOutput(const fs::path& outDir) {
    const int folder = ::open(outDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int reason = folder < 0 ? errno : 0;
    if (reason == 0 && ::syncfs(folder) != 0) reason = errno;
    if (folder >= 0) ::close(folder);
    if (reason == 0) return success();
    return Error{"cannot make the files written into \"" + outDir.string() +
                 "\" durable: " + std::strerror(reason)};
}

}  // namespace

std::string tuneFolderName(const fs::path& tune) {
    std::string name = tune.filename().string();
    if (endsWithSid(name)) name.resize(name.size() - (sizeof kTuneExtension - 1));
    // A leading dot would hide the folder, and "." or ".." would be OUT
    // itself or its parent.
    name.erase(0, name.find_first_not_of('.'));
    if (name.find_first_not_of('.') == std::string::npos) name.clear();
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') c = '_';
    }
    if (name.size() > kFolderNameLimit) {
        std::size_t cut = kFolderNameLimit;
        // Not inside a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name.empty() ? "tune" : name;
}

std::vector<FoundTune> collectTunes(const std::vector<std::string>& inputs) {
    std::vector<FoundTune> found;
    for (const std::string& input : inputs) {
        std::error_code error;
        if (!fs::is_directory(input, error)) {
            found.push_back({input, fs::path(input).lexically_normal(), Kind::Tune, ""});
            continue;
        }
        std::vector<FoundTune> inFolder;
        scanFolder(input, input, inFolder);
        std::sort(inFolder.begin(), inFolder.end(),
                  [](const FoundTune& a, const FoundTune& b) { return a.path < b.path; });
        found.insert(found.end(), inFolder.begin(), inFolder.end());
    }
    return found;
}

int runBatch(const BatchJob& job, std::ostream& out, std::ostream& err) {
    const std::vector<FoundTune> found = collectTunes(job.inputs);
    if (found.empty()) {
        return errorLine(err, "no .sid files found in the tunes and folders named");
    }
    std::vector<FoundTune> tunes;
    for (const FoundTune& f : found) {
        if (f.kind == Kind::Tune) tunes.push_back(f);
    }
    const std::vector<fs::path> folders = folderNames(tunes, job.outDir);
    std::vector<TuneReport> reports = plannedRuns(tunes, folders, job, err);

    if (!reports.empty()) {
        // The tune folders go into OUT, made now if need be; a new OUT that
        // the run leaves empty (every tune refused, or an early interrupt)
        // goes again.
        std::error_code error;
        const bool madeOutDir = fs::create_directories(job.outDir, error);
        if (error)
            return errorLine(
                err, "cannot create folder \"" + job.outDir.string() + "\": " + error.message());
        const BatchEnd end = convertAll(job, reports, err);
        const Status synced = end.written > 0 ? syncOutput(job.outDir) : success();
        if (madeOutDir) fs::remove(job.outDir, error);  // only if empty
        if (end.signal != 0) {
            // Threads may still be reading or converting: only the count is
            // looked at.
            const int signal = end.signal;
            if (!synced) errorLine(err, synced.message());
            errorLine(err, "stopped by " + std::string(signalName(signal)) + ": " +
                               groupedNumber(static_cast<std::uint64_t>(end.written)) + " of " +
                               groupedNumber(reports.size()) + " " + runsWord(job) +
                               " were written into " + job.outDir.string() +
                               " whole; no other write was started");
            err << std::flush;
            endBySignal(signal);
        }
        if (!synced) {
            disarmWrittenNote();
            return errorLine(err, synced.message());
        }
    }
    const std::size_t runs = reports.size();
    for (const FoundTune& f : found) {
        if (f.kind == Kind::Tune) continue;
        TuneReport entry;
        entry.tune = f.path;
        entry.outcome = f.kind == Kind::Unreadable ? Outcome::Unreadable : Outcome::Skipped;
        entry.message = f.reason;
        entry.song = 0;
        reports.push_back(entry);
    }

    std::stable_sort(reports.begin(), reports.end(), [](const TuneReport& a, const TuneReport& b) {
        return summaryRank(a) < summaryRank(b);
    });
    printSummary(job, reports, runs, out, err);
    if (!job.summaryPath.empty()) {
        if (Status written = writeFilesAtomically({{job.summaryPath, summaryCsv(job, reports)}});
            !written) {
            disarmWrittenNote();
            return errorLine(err, written.message());
        }
    }
    out << std::flush;
    disarmWrittenNote();
    return std::all_of(
               reports.begin(), reports.end(),
               [](const TuneReport& r) { return r.wrote() || r.outcome == Outcome::Skipped; })
               ? 0
               : 1;
}

}  // namespace corvane
