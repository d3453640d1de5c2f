// The application: one converter dialog, run modally; when it closes, however
// it closes, the program ends.
#pragma once

#include <QApplication>

namespace corvane {

class ConverterApp : public QApplication {
    Q_OBJECT

  public:
    ConverterApp(int& argc, char** argv);

    // Runs the dialog and returns the exit status, 0 whether the dialog
    // converted or was closed.
    int run();
};

}  // namespace corvane
