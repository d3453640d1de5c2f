// Output files are written whole or not at all. Each file's text goes to a
// temporary file in the target's folder, which is renamed over the target
// only once every file of the set has been written, so a failed or
// interrupted run never leaves a truncated "tsmsong.h" and an existing one
// survives intact.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace corvane {

struct OutputFile {
    std::filesystem::path path;
    std::string content;
};

Status writeFilesAtomically(const std::vector<OutputFile>& files);

}  // namespace corvane
