// corvane: the dialog front end. Converts one tune into "tsmsong.h" in the
// current directory, then ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/converter_app.h"

namespace {

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Without a display Qt aborts with four lines about platform plugins; say in
// one what is missing.
bool displayAvailable(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0) return true;
    }
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
    if (!displayAvailable(argc, argv)) {
        std::fputs(
            "corvane: needs a display: start it in a desktop session, or set "
            "QT_QPA_PLATFORM=offscreen (corvane-cli converts without one)\n",
            stderr);
        return 1;
    }
    corvane::ConverterApp app(argc, argv);
    return app.run();
}
