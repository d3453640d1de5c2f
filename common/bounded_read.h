// Reads a file's bytes, never more than a limit and one byte: enough to tell
// that a file is too large without reading all of it (or all of /dev/zero).
// A FIFO waits in open() for its writer, as any reader of it would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace corvane {

// `what` names the file in messages, e.g. `tune file "a.sid"`:
// "cannot open tune file "a.sid": No such file or directory".
Result<std::vector<std::uint8_t>> readUpTo(const std::filesystem::path& path, std::size_t limit,
                                           const std::string& what);

}  // namespace corvane
