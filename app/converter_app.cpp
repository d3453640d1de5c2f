#include "app/converter_app.h"

#include <QFileInfo>
#include <QStringList>

#include "app/converter_dialog.h"
#include "app/dialog_style.h"

namespace corvane {

ConverterApp::ConverterApp(int& argc, char** argv) : QApplication(argc, argv) {
    setWindowIcon(applicationIcon());
    setStyle(new DialogStyle);
}

int ConverterApp::run() {
    ConverterDialog dialog;
    // "corvane FILE.sid", as a file manager's "Open with" starts it.
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1) dialog.openTune(QFileInfo(arguments.at(1)).absoluteFilePath());
    dialog.exec();
    return 0;
}

}  // namespace corvane
