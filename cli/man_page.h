// The manual page of corvane-cli, written in roff from the same CLI11
// definition that prints --help, so the two always list the same options
// with the same words. The build runs `corvane-cli --man` to make
// corvane-cli.1.
#pragma once

#include <ostream>

namespace CLI {
class App;
}

namespace corvane {

// Every visible option and argument of `app` with its description, the
// help's footer (its notes, then its examples) and the fixed sections: what
// the program makes, its exit statuses and where the player source lives.
void writeManPage(const CLI::App& app, std::ostream& out);

}  // namespace corvane
