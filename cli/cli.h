// corvane-cli: converts a tune from the command line. Kept apart from main()
// so tests drive it with their own streams and working directory.
#pragma once

#include <ostream>

namespace corvane {

// Returns the process exit status: 0 success, 1 a failed conversion or
// output, 2 a usage error.
int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace corvane
