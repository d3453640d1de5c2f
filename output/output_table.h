// The files a conversion can give, one row each: the name a musician types
// (the option is "--" and the name) or ticks, one line on what it holds, the
// name it takes in each tune's folder of a collection, how a message names
// it, and how its bytes are made from the conversion. The help text, the
// dialog's check boxes, the man page and the batch read these rows, so a new
// output is its own file plus one row here.
//
//   for (const OutputChoice& row : outputChoices()) ...
//   Result<std::string> bytes = includeOutput().bytes(conversion);
//   Result<OutputFile> file = outputFile(row, conversion, "preview.wav");
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "conversion/conversion_run.h"
#include "output/byte_sink.h"
#include "output/file_output.h"

namespace corvane {

struct OutputChoice {
    std::string_view name;         // "csv": the option --csv
    std::string_view description;  // for help texts and the dialog
    std::string_view example;      // a file name to show in examples
    std::string_view batchFile;    // its name in each tune's folder
    std::string_view what;         // "the CSV", as a message names it
    Result<std::string> (*bytes)(const Conversion& conversion) = nullptr;
    // What a success line adds about it, or nullptr for nothing.
    std::string (*note)(const Conversion& conversion) = nullptr;
    // Made from the run's TIATracker module: the request must ask for it.
    bool module = false;
    // For an output too long to hold whole (the WAVs): what makes its bytes
    // block by block while the file is written, or nullptr. Whatever can
    // fail but the writing fails here, before anything is written.
    Result<ByteProducer> (*stream)(const Conversion& conversion) = nullptr;
};

// The output as a file to write at `path`: streamed where the row can, its
// bytes made now otherwise.
Result<OutputFile> outputFile(const OutputChoice& row, const Conversion& conversion,
                              std::filesystem::path path);

// Whether any of `outputs` needs the run to build the TIATracker module.
bool needsModule(std::span<const OutputChoice* const> outputs);

// The include file first (what every run writes unless told otherwise),
// then the further outputs.
std::span<const OutputChoice> outputChoices();

// The include file's row: the player's tables, "tsmsong.h".
const OutputChoice& includeOutput();

// The further outputs, which a run writes only when asked.
std::span<const OutputChoice> furtherOutputs();

}  // namespace corvane
