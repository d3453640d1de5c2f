// The four files a conversion can give, made from its song, for both the
// single run and the batch.
#pragma once

#include <string>

#include "common/result.h"
#include "conversion/song.h"

namespace corvane {

enum class OutputKind { Include, Csv, Wav, Rom };

// The file's bytes; only the WAV's encoder can fail.
Result<std::string> outputBytes(OutputKind kind, const Song& song);

// How a message names it: "the include file", "the CSV", "the WAV", "the cartridge".
const char* outputName(OutputKind kind);

}  // namespace corvane
