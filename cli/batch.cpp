#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "cli/progress_bar.h"
#include "cli/remedy_words.h"
#include "common/text.h"
#include "emulation/psid_header.h"
#include "emulation/tune_file.h"
#include "output/file_output.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

bool isSidFile(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".sid";
}

enum class Outcome { Converted, Warnings, Refused, Failed };

struct TuneReport {
    fs::path tune;
    int song = 1;
    std::string title;
    fs::path folder;
    Outcome outcome = Outcome::Refused;
    std::string message;  // the error, or the first warning
    std::size_t warnings = 0;
    SongFit fit;

    bool voiceHeard() const { return fit.audibleSteps > 0; }
    bool wrote() const { return outcome == Outcome::Converted || outcome == Outcome::Warnings; }
};

const char* outcomeName(Outcome o) {
    switch (o) {
        case Outcome::Converted: return "converted";
        case Outcome::Warnings: return "warnings";
        case Outcome::Refused: return "refused";
        case Outcome::Failed: break;
    }
    return "failed";
}

// One folder per tune, named after its file; a second tune of the same name
// (from another folder) gets "-2", and so on.
std::vector<fs::path> folderNames(const std::vector<fs::path>& tunes, const fs::path& outDir) {
    std::vector<fs::path> folders;
    std::set<std::string> taken;
    for (const fs::path& tune : tunes) {
        const std::string stem = tune.stem().empty() ? "tune" : tune.stem().string();
        std::string name = stem;
        for (int n = 2; !taken.insert(name).second; ++n) name = stem + "-" + std::to_string(n);
        folders.push_back(outDir / name);
    }
    return folders;
}

// The runs of a collection: one per tune, or one per song of each tune
// (each in a folder "song-NN" of the tune's folder). A tune whose header
// cannot be read for its songs is one run, refused when it comes.
std::vector<TuneReport> plannedRuns(const std::vector<fs::path>& tunes,
                                    const std::vector<fs::path>& folders, const BatchJob& job) {
    std::vector<TuneReport> runs;
    for (std::size_t i = 0; i < tunes.size(); ++i) {
        TuneReport run;
        run.tune = tunes[i];
        run.folder = folders[i];
        run.song = job.subtunes.song;
        if (job.subtunes.kind == SubtuneChoice::Kind::Song) {
            runs.push_back(run);
            continue;
        }
        Result<TuneFile> file = readTuneFile(tunes[i]);
        Result<PsidHeader> header =
            file ? parsePsidHeader(file.value().bytes, file.value().name) : file.error();
        if (!header) {
            run.message = withRemedy(header.error());
            runs.push_back(run);
            continue;
        }
        for (int song : chosenSongs(job.subtunes, header.value())) {
            run.song = song;
            if (job.subtunes.kind == SubtuneChoice::Kind::All) {
                char name[16];
                std::snprintf(name, sizeof name, "song-%02d", song);
                run.folder = folders[i] / name;
            }
            runs.push_back(run);
        }
    }
    return runs;
}

void convertOne(const BatchJob& job, TuneReport& report) {
    if (!report.message.empty()) return;  // refused while planned
    std::unique_ptr<TuneMachine> machine = job.makeMachine();
    const TiaSoundTable sounds;
    ConversionRequest request = job.request;
    request.path = report.tune.string();
    request.subtune = report.song;
    Result<Conversion> converted = runConversion(request, *machine, sounds);
    if (!converted) {
        report.message = withRemedy(converted.error());
        if (converted.error().failure == Failure::Failed) report.outcome = Outcome::Failed;
        return;
    }
    const Conversion& c = converted.value();
    report.title = c.header.title;
    report.song = c.subtune;
    report.warnings = c.warnings.size();
    if (job.strict && !c.warnings.empty()) {
        report.message = withRemedy(c.warnings.front()) + " (--strict: nothing written)";
        return;
    }
    std::vector<const OutputChoice*> outputs{&includeOutput()};
    outputs.insert(outputs.end(), job.outputs.begin(), job.outputs.end());
    std::vector<OutputFile> files;
    for (const OutputChoice* o : outputs) {
        Result<std::string> bytes = o->bytes(c);
        if (!bytes) {
            report.message = bytes.message();
            report.outcome = Outcome::Failed;
            return;
        }
        files.push_back({report.folder / o->batchFile, std::move(bytes.value())});
    }
    std::error_code error;
    fs::create_directories(report.folder, error);
    if (error) {
        report.message =
            "cannot create folder \"" + report.folder.string() + "\": " + error.message();
        report.outcome = Outcome::Failed;
        return;
    }
    if (Status written = writeFilesAtomically(files); !written) {
        report.message = written.message();
        report.outcome = Outcome::Failed;
        return;
    }
    report.fit = c.fit;
    report.outcome = c.warnings.empty() ? Outcome::Converted : Outcome::Warnings;
    if (!c.warnings.empty()) report.message = withRemedy(c.warnings.front());
}

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string summaryCsv(const std::vector<TuneReport>& reports) {
    std::string csv =
        "tune,song,title,folder,result,warnings,audible_steps,kept_percent,mean_cents_error,"
        "message\n";
    for (const TuneReport& r : reports) {
        char fit[64] = ",,";
        if (r.wrote() && r.voiceHeard()) {
            std::snprintf(fit, sizeof fit, "%d,%.1f,%.1f", r.fit.audibleSteps,
                          100.0 * r.fit.keptShare, r.fit.meanCentsError);
        } else if (r.wrote()) {
            std::snprintf(fit, sizeof fit, "0,,");
        }
        csv += csvField(r.tune.string()) + "," + std::to_string(r.song) + "," + csvField(r.title) +
               "," + csvField(r.folder.string()) + "," + outcomeName(r.outcome) + "," +
               std::to_string(r.warnings) + "," + fit + "," + csvField(r.message) + "\n";
    }
    return csv;
}

// The table's order: tunes with a voice heard as they came, then those in
// which no voice was heard, then the failed and the refused.
int summaryRank(const TuneReport& r) {
    if (r.wrote()) return r.voiceHeard() ? 0 : 1;
    return r.outcome == Outcome::Failed ? 2 : 3;
}

}  // namespace

std::vector<fs::path> collectTunes(const std::vector<std::string>& inputs) {
    std::vector<fs::path> tunes;
    for (const std::string& input : inputs) {
        std::error_code error;
        if (!fs::is_directory(input, error)) {
            tunes.emplace_back(input);
            continue;
        }
        std::vector<fs::path> found;
        for (fs::recursive_directory_iterator it(input, error), end; !error && it != end;
             it.increment(error)) {
            if (isSidFile(it->path()) && !it->is_directory(error)) found.push_back(it->path());
        }
        std::sort(found.begin(), found.end());
        tunes.insert(tunes.end(), found.begin(), found.end());
    }
    return tunes;
}

int runBatch(const BatchJob& job, std::ostream& out, std::ostream& err) {
    const std::vector<fs::path> tunes = collectTunes(job.inputs);
    if (tunes.empty()) {
        err << "corvane-cli: no .sid files found in the tunes and folders named\n";
        return 1;
    }
    const std::vector<fs::path> folders = folderNames(tunes, job.outDir);
    std::vector<TuneReport> reports = plannedRuns(tunes, folders, job);

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned threads =
        static_cast<unsigned>(std::min<std::size_t>(job.jobs ? job.jobs : cores, reports.size()));
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    {
        std::mutex progress;
        ProgressBar bar(err, "tune");
        auto work = [&] {
            for (std::size_t i; (i = next++) < reports.size();) {
                convertOne(job, reports[i]);
                const std::size_t finished = ++done;
                if (job.progressBar) {
                    const std::lock_guard<std::mutex> lock(progress);
                    bar(finished, reports.size());
                }
            }
        };
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
        for (std::thread& t : pool) t.join();
    }

    std::stable_sort(reports.begin(), reports.end(), [](const TuneReport& a, const TuneReport& b) {
        return summaryRank(a) < summaryRank(b);
    });
    std::size_t unwritten = 0;
    out << "result     warnings   kept  cents  song  tune\n";
    for (const TuneReport& r : reports) {
        char row[80];
        if (!r.wrote()) {
            ++unwritten;
            std::snprintf(row, sizeof row, "%-10s %8zu  %5s  %5s  %4d  ", outcomeName(r.outcome),
                          r.warnings, "-", "-", r.song);
        } else if (!r.voiceHeard()) {
            std::snprintf(row, sizeof row, "%-10s %8zu  %-12s  %4d  ", outcomeName(r.outcome),
                          r.warnings, "no voice heard", r.song);
        } else {
            std::snprintf(row, sizeof row, "%-10s %8zu  %4.0f%%  %5.1f  %4d  ",
                          outcomeName(r.outcome), r.warnings, 100.0 * r.fit.keptShare,
                          r.fit.meanCentsError, r.song);
        }
        out << row << r.tune.string() << (r.title.empty() ? "" : " (\"" + r.title + "\")") << "\n";
        if (r.outcome != Outcome::Converted) {
            (r.wrote() ? out : err)
                << (r.wrote() ? "           warning: " : "corvane-cli: ") << r.message << "\n";
        }
    }
    const bool songs = job.subtunes.kind == SubtuneChoice::Kind::All;
    out << groupedNumber(reports.size() - unwritten) << " of " << groupedNumber(reports.size())
        << (songs ? " songs converted into " : " tunes converted into ") << job.outDir.string()
        << "\n";
    if (!job.summaryPath.empty()) {
        if (Status written = writeFilesAtomically({{job.summaryPath, summaryCsv(reports)}});
            !written) {
            err << "corvane-cli: " << written.message() << "\n";
            return 1;
        }
    }
    out << std::flush;
    return unwritten == 0 ? 0 : 1;
}

}  // namespace corvane
