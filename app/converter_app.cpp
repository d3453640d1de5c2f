#include "app/converter_app.h"

#include "app/converter_dialog.h"

namespace corvane {

ConverterApp::ConverterApp(int& argc, char** argv) : QApplication(argc, argv) {
    setWindowIcon(applicationIcon());
}

int ConverterApp::run() {
    ConverterDialog dialog;
    dialog.exec();
    return 0;
}

}  // namespace corvane
