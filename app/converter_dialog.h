// The converter dialog: the tune path, the subtune and the resolution, and
// "Compute!", which converts the tune, writes "tsmsong.h" into the current
// directory and closes the dialog with Accepted. Esc and the close box close
// it with Rejected and convert nothing.
//
// Around the template's controls, which keep their places: once a tune is
// picked, what its header says about it (title, author, released, songs)
// under the group box, and the focus in the subtune box so that Enter
// converts. "Options", folded away at the start so the dialog opens as the
// template draws it, unfolds below: the arrangement, the transposition, the
// tempo, the machine with its ROM images, the further outputs to write beside
// "tsmsong.h" and the tracker module's length, and Listen and Stop, which
// play the TIA rendition of the current choices as it is made, writing
// nothing. The lists come from the library's tables; the choices are
// remembered for the next start.
//
// The conversion runs on a thread of its own while the dialog goes on
// painting: a busy cursor, and a progress bar with a Stop button in place of
// the tune's lines. Stop ends it with nothing written and the dialog open. A
// failure is shown in one message box and the dialog stays open, so the user
// can correct the input and try again. Warnings of a successful run are shown
// in one message box before the dialog closes; with Machine: auto, so is the
// machine that played the tune, and why.
//
// The file choosers, the message boxes and the audio output are hooks, so
// tests can stand in for the modal windows and the sound device.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/audio_output.h"
#include "app/dialog_choices.h"
#include "app/dialog_units.h"
#include "conversion/conversion_run.h"
#include "conversion/tia_sound_table.h"
#include "machines/machine_table.h"

class QFileDialog;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QWidget;

namespace corvane {

struct OptionRow;

enum class MessageKind { Error, Warning, Information };

struct DialogHooks {
    // The full path of the chosen tune file, or nothing when the user cancels.
    std::function<std::optional<QString>(QWidget* parent)> chooseTuneFile;
    std::function<void(QWidget* parent, MessageKind kind, const QString& text)> showMessage;
    // The full path of an image of `rom` ("KERNAL", "BASIC", "character"),
    // or nothing when the user cancels.
    std::function<std::optional<QString>(QWidget* parent, const QString& rom)> chooseRomFile;
    // Made when Listen is first pressed.
    std::function<std::unique_ptr<AudioOutput>()> makeAudioOutput;
};

// Open-file dialogs, QMessageBox for messages and the system's audio output.
// A dialog given hooks with some left empty takes these for those.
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
    ~ConverterDialog() override;

    // The control with this template id (see dialog_template.h), or null.
    QWidget* control(int id) const;
    ResolutionMask mask() const { return mask_; }
    const DialogUnits& units() const { return units_; }
    const TiaSoundTable& sounds() const { return sounds_; }
    const DialogChoices& choices() const { return choices_; }

    // As if the tune had been picked with "...": the path, what the tune's
    // header says, and the focus in the subtune box.
    void openTune(const QString& path);

    // Unfolds or folds the Options below the template's controls (the
    // "Options" button does the same). Their controls are made the first
    // time they unfold, and are found by their object names: "arrangement",
    // "transposition", "tempo", "machine", "kernal", "basic", "chargen" (each ROM's
    // "..." is the same name and "Browse"), "output-NAME" for each further
    // output, "length", "listen" and "stop".
    void showOptions(bool shown);
    bool optionsShown() const;
    bool listening() const { return listening_; }
    // A conversion runs (the progress bar, "progress", and its Stop,
    // "stopConversion", show beside "Compute!").
    bool converting() const { return converting_; }

    void done(int result) override;

  protected:
    bool focusNextPrevChild(bool next) override;

  private:
    struct Run;
    struct OptionRows;

    void buildFromTemplate();
    void buildOptions();
    template <typename Rows>
    void addChoiceRow(OptionRows& rows, const char* name, const QString& caption, const Rows& table,
                      QString& chosen);
    // A typed value: its field, the unit after it, and its tooltip.
    struct TextRow {
        const char* name;
        QString caption;
        QString unit;
        QString placeholder;
        QString toolTip;
        int width;  // dialog units
    };
    void addTextRow(OptionRows& rows, const TextRow& text, QString& typed);
    void addOptionRow(OptionRows& rows, const OptionRow& row);
    void addMachineSettingRows(OptionRows& rows);
    void addOutputRow(OptionRows& rows);
    void addListenRow(OptionRows& rows);
    void chooseTune();
    void showTuneInfo(const QString& path);
    void chooseRom(const QString& key, const QString& rom);
    void choicesChanged();
    void enableMachineSettings();
    Result<Run> readInput() const;
    // The run on a thread of its own while the dialog goes on painting;
    // nothing when Stop (or closing the dialog) ended it.
    std::optional<Result<Conversion>> convertInBackground(Run run);
    void showBusy(bool busy);
    // The conversion of the current choices, or nothing after saying why.
    std::optional<Conversion> convertChoices();
    void compute();
    void listen();
    void stopListening();
    void showListening(const QString& playing);

    DialogHooks hooks_;
    TiaSoundTable sounds_;
    QIcon icon_;
    DialogUnits units_;
    ResolutionMask mask_ = 0;
    DialogChoices choices_;
    std::map<int, QWidget*> controls_;
    std::vector<QWidget*> tabStops_;  // in template order, then the Options'
    QToolButton* optionsButton_ = nullptr;
    QLabel* tuneInfo_ = nullptr;  // made for the first tune picked
    QGroupBox* options_ = nullptr;
    QLabel* listenStatus_ = nullptr;
    std::unique_ptr<AudioOutput> audio_;
    bool listening_ = false;
    QProgressBar* progress_ = nullptr;  // made for the first conversion
    QPushButton* stopConversion_ = nullptr;
    bool converting_ = false;
    std::atomic<bool> stopRequested_{false};
};

}  // namespace corvane
