// corvane-cli's one line for a failure: "corvane-cli: " and the message on
// standard error, its control characters written out (a file name in it
// stays on the line and cannot steer the terminal). Returns the exit status
// of a failed run, 1.
#pragma once

#include <ostream>
#include <string>

#include "common/text.h"

namespace corvane {

inline int errorLine(std::ostream& err, const std::string& message) {
    err << "corvane-cli: " << escapeControls(message) << "\n";
    return 1;
}

}  // namespace corvane
