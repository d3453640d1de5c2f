// How corvane-cli words what would help: the library names the need (a full
// C64, a ROM image), the command line names its option.
#pragma once

#include <string>

#include "common/result.h"

namespace corvane {

// "; corvane-cli --machine c64 runs it on a full C64", or "" for none.
std::string remedyWords(Remedy remedy);

// The message or the warning's sentence, with its remedy.
std::string withRemedy(const Error& error);
std::string withRemedy(const Warning& warning);

}  // namespace corvane
