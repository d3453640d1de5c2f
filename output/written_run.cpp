/*
 * Takes a tune or a finished conversion to written files in one pass, where the first stage to
 * fail ends the run and names itself in the report. Every output is prepared before the writer is
 * called, so a late failure in preparing one leaves the others unwritten. Output for the stream
 * travels as a hook in the write options, which ties its success to that of the files.
 */
#include "output/written_run.h"

#include <string_view>

#include "common/text.h"

namespace corvane {
namespace {

// Writes a file's bytes to a stream, all of them even once it has failed,
// so that a failure can say how many there were. Returns that count.
std::size_t writeTo(std::ostream& out, const OutputFile& file) {
    if (!file.produce) {
        out.write(file.content.data(), static_cast<std::streamsize>(file.content.size()));
        return file.content.size();
    }
    std::size_t size = 0;
    (void)file.produce([&out, &size](std::string_view block) {
        if (out) out.write(block.data(), static_cast<std::streamsize>(block.size()));
        size += block.size();
        // Success even after the stream has failed: an error here could end the producer early and
        // leave the count short.
        return success();
    });
    return size;
}

// Takes the report by value, so what it has gathered by then, such as the conversion, reaches the
// caller along with the failure.
WrittenRun failed(WrittenRun run, RunStage stage, Error error) {
    run.failedAt = stage;
    run.error = std::move(error);
    return run;
}

}  // namespace

WrittenRun convertAndWrite(const TuneFile& tune, const ConversionRequest& request,
                           TuneMachine& machine, const TiaSoundTable& sounds, const RunWrite& ask) {
    Result<Conversion> converted = runConversion(tune, request, machine, sounds);
    if (!converted) return failed({}, RunStage::Converting, converted.error());
    return writeConversion(std::move(converted.value()), ask);
}

WrittenRun writeConversion(Conversion conversion, const RunWrite& ask) {
    WrittenRun run;
    run.conversion = std::move(conversion);
    const Conversion& c = *run.conversion;
    if (ask.strict && !c.warnings.empty()) {
        const Warning& first = c.warnings.front();
        return failed(std::move(run), RunStage::Strict, Error{first.text, first.remedy});
    }
    std::vector<OutputFile> files;
    OutputFile streamed;
    for (const RunOutput& o : ask.outputs) {
        Result<OutputFile> file = outputFile(*o.output, c, o.path);
        if (!file) return failed(std::move(run), RunStage::Making, file.error());
        if (o.toStream) {
            streamed = std::move(file.value());
            run.streamed = o.output;
        } else {
            // The path is copied first, because the next line moves the file away.
            run.files.push_back(file.value().path);
            files.push_back(std::move(file.value()));
        }
    }
    if (ask.beforeWriting) {
        if (Status go = ask.beforeWriting(run); !go) {
            return failed(std::move(run), RunStage::Stopped, go.error());
        }
    }
    // A copy, since the hook below belongs to this run alone; with nothing for the stream, the
    // caller's own `beforeReplacing` stays in force.
    WriteOptions write = ask.write;
    if (run.streamed != nullptr && ask.stream != nullptr) {
        std::ostream& out = *ask.stream;
        const std::string name = ask.streamName;
        write.beforeReplacing = [&streamed, &out, name]() -> Status {
            const std::size_t size = writeTo(out, streamed);
            // Flushed before the test, because buffered bytes that cannot be delivered show in the
            // stream's state only then.
            out.flush();
            if (out) return success();
            return Error{"cannot write to " + name + " (" + groupedNumber(size) + " bytes)"};
        };
    }
    if (Status written = writeFilesAtomically(files, write); !written) {
        return failed(std::move(run), RunStage::Writing, written.error());
    }
    return run;
}

}  // namespace corvane
