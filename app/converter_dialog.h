// The converter dialog: the tune path, the subtune and the resolution, and
// "Compute!", which converts the tune, writes "tsmsong.h" into the current
// directory and closes the dialog with Accepted. Esc and the close box close
// it with Rejected and convert nothing.
//
// The conversion runs on the dialog's own thread; the dialog waits for it. A
// failure is shown in one message box and the dialog stays open, so the user
// can correct the input and try again. Warnings of a successful run are shown
// in one message box before the dialog closes.
//
// The file chooser and the message boxes are hooks, so tests can stand in for
// the modal windows.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "app/dialog_units.h"
#include "conversion/conversion_run.h"
#include "conversion/tia_sound_table.h"

class QFileDialog;
class QWidget;

namespace corvane {

enum class MessageKind { Error, Warning };

struct DialogHooks {
    // The full path of the chosen tune file, or nothing when the user cancels.
    std::function<std::optional<QString>(QWidget* parent)> chooseTuneFile;
    std::function<void(QWidget* parent, MessageKind kind, const QString& text)> showMessage;
};

// An open-file dialog for "..." and QMessageBox for messages.
DialogHooks standardDialogHooks();

// The open-file dialog that "..." shows: SID files or all files, and a typed
// name of a file that does not exist is accepted.
void configureTuneFileDialog(QFileDialog& dialog);

// The application icon, 16 to 64 pixels.
QIcon applicationIcon();

class ConverterDialog : public QDialog {
    Q_OBJECT

  public:
    explicit ConverterDialog(DialogHooks hooks = standardDialogHooks(), QWidget* parent = nullptr);

    // The control with this template id (see dialog_template.h), or null.
    QWidget* control(int id) const;
    ResolutionMask mask() const { return mask_; }
    const DialogUnits& units() const { return units_; }
    const TiaSoundTable& sounds() const { return sounds_; }

  protected:
    bool focusNextPrevChild(bool next) override;

  private:
    void buildFromTemplate();
    void chooseTune();
    void compute();

    DialogHooks hooks_;
    TiaSoundTable sounds_;
    QIcon icon_;
    DialogUnits units_;
    ResolutionMask mask_ = 0;
    std::map<int, QWidget*> controls_;
    std::vector<QWidget*> tabStops_;  // in template order
};

}  // namespace corvane
