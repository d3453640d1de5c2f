// The folder the program was started in, as it is when the files go there.
// A folder removed since then still looks like one to the process, but a
// file made in it would be lost (or, through a path built from an empty
// name, land somewhere else): it is refused by name instead.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace corvane {

// The working folder's absolute path; an error naming it when it no longer
// exists, or, with `mustWrite`, when this user cannot make files in it.
Result<std::filesystem::path> workingFolder(bool mustWrite);

}  // namespace corvane
