// A tune file's bytes in memory, with the name messages use for it (its
// path). Conversions start from one of these, read from disk or handed over
// by a caller that already holds the bytes (a fuzzer, a batch run).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "emulation/psid_header.h"

namespace corvane {

// A PSID file holds at most 64 KiB of C64 data and a header; anything past
// 1 MiB is not a tune, and is not read.
inline constexpr std::size_t kTuneFileLimit = 1024 * 1024;

struct TuneFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
    // The header as parsePsidHeader reads it from `bytes`, kept by whoever
    // read it first (a collection's plan, the run), so that the stages after
    // do not read it again.
    std::optional<PsidHeader> header = std::nullopt;
};

Result<TuneFile> readTuneFile(const std::filesystem::path& path);

// The tune's header: the one kept with it, or read from its bytes now.
Result<PsidHeader> headerOf(const TuneFile& tune);

// How a message names a tune file: tune file "tunes/Commando.sid".
inline std::string tuneFileNamed(const std::string& name) { return "tune file \"" + name + "\""; }

}  // namespace corvane
