// A tune file's bytes in memory, with the name messages use for it (its
// path). Conversions start from one of these, read from disk or handed over
// by a caller that already holds the bytes (a fuzzer, a batch run).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace corvane {

struct TuneFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

Result<TuneFile> readTuneFile(const std::filesystem::path& path);

}  // namespace corvane
