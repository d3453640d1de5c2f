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

// A PSID file holds at most 64 KiB of C64 data and a header; anything past
// 1 MiB is not a tune, and is not read.
inline constexpr std::size_t kTuneFileLimit = 1024 * 1024;

struct TuneFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

Result<TuneFile> readTuneFile(const std::filesystem::path& path);

// How a message names a tune file: tune file "tunes/Commando.sid".
inline std::string tuneFileNamed(const std::string& name) { return "tune file \"" + name + "\""; }

}  // namespace corvane
