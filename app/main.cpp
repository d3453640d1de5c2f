// corvane: the dialog front end. Converts one tune into "tsmsong.h" in the
// current directory, then ends.
#include "app/converter_app.h"

int main(int argc, char** argv) {
    corvane::ConverterApp app(argc, argv);
    return app.run();
}
