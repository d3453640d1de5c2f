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

enum class Outcome { Converted, Warnings, Refused };

struct TuneReport {
    fs::path tune;
    fs::path folder;
    Outcome outcome = Outcome::Refused;
    std::string message;  // the error, or the first warning
    std::size_t warnings = 0;
    SongFit fit;
};

const char* outcomeName(Outcome o) {
    switch (o) {
        case Outcome::Converted: return "converted";
        case Outcome::Warnings: return "warnings";
        case Outcome::Refused: break;
    }
    return "refused";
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

void convertOne(const BatchJob& job, TuneReport& report) {
    std::unique_ptr<TuneMachine> machine = job.makeMachine();
    const TiaSoundTable sounds;
    ConversionRequest request = job.request;
    request.path = report.tune.string();
    Result<Conversion> converted = runConversion(request, *machine, sounds);
    if (!converted) {
        report.message = withRemedy(converted.error());
        return;
    }
    const Conversion& c = converted.value();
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
            return;
        }
        files.push_back({report.folder / o->batchFile, std::move(bytes.value())});
    }
    std::error_code error;
    fs::create_directories(report.folder, error);
    if (error) {
        report.message =
            "cannot create folder \"" + report.folder.string() + "\": " + error.message();
        return;
    }
    if (Status written = writeFilesAtomically(files); !written) {
        report.message = written.message();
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
        "tune,folder,result,warnings,audible_steps,kept_percent,mean_cents_error,message\n";
    for (const TuneReport& r : reports) {
        char fit[64] = ",,";
        if (r.outcome != Outcome::Refused) {
            std::snprintf(fit, sizeof fit, "%d,%.1f,%.1f", r.fit.audibleSteps,
                          100.0 * r.fit.keptShare, r.fit.meanCentsError);
        }
        csv += csvField(r.tune.string()) + "," + csvField(r.folder.string()) + "," +
               outcomeName(r.outcome) + "," + std::to_string(r.warnings) + "," + fit + "," +
               csvField(r.message) + "\n";
    }
    return csv;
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
    std::vector<TuneReport> reports(tunes.size());
    for (std::size_t i = 0; i < tunes.size(); ++i) {
        reports[i].tune = tunes[i];
        reports[i].folder = folders[i];
    }

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned threads =
        static_cast<unsigned>(std::min<std::size_t>(job.jobs ? job.jobs : cores, tunes.size()));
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

    std::size_t refused = 0;
    out << "result     warnings   kept  cents  tune\n";
    for (const TuneReport& r : reports) {
        char row[64];
        if (r.outcome == Outcome::Refused) {
            ++refused;
            std::snprintf(row, sizeof row, "%-10s %8zu  %5s  %5s  ", outcomeName(r.outcome),
                          r.warnings, "-", "-");
        } else {
            std::snprintf(row, sizeof row, "%-10s %8zu  %4.0f%%  %5.1f  ", outcomeName(r.outcome),
                          r.warnings, 100.0 * r.fit.keptShare, r.fit.meanCentsError);
        }
        out << row << r.tune.string() << "\n";
        if (r.outcome != Outcome::Converted) {
            (r.outcome == Outcome::Refused ? err : out)
                << (r.outcome == Outcome::Refused ? "corvane-cli: " : "           warning: ")
                << r.message << "\n";
        }
    }
    out << groupedNumber(tunes.size() - refused) << " of " << groupedNumber(tunes.size())
        << " tunes converted into " << job.outDir.string() << "\n";
    if (!job.summaryPath.empty()) {
        if (Status written = writeFilesAtomically({{job.summaryPath, summaryCsv(reports)}});
            !written) {
            err << "corvane-cli: " << written.message() << "\n";
            return 1;
        }
    }
    out << std::flush;
    return refused == 0 ? 0 : 1;
}

}  // namespace corvane
