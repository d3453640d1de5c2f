#include "app/converter_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <algorithm>
#include <iterator>
#include <vector>

#include "app/dialog_template.h"
#include "common/subtune_text.h"
#include "emulation/minimal_machine.h"
#include "output/song_include.h"

namespace corvane {
namespace {

const char* const kTuneFilters[] = {"SID Files (*.sid)", "All Files (*.*)"};

// Library messages are sentence fragments ("cannot open tune file ...");
// a message box shows them as sentences.
QString asSentence(const std::string& fragment) {
    QString text = QString::fromStdString(fragment);
    if (text.isEmpty()) return text;
    text[0] = text[0].toUpper();
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return text;
}

// What would help, in the dialog's terms.
std::string remedyWords(Remedy remedy) {
    switch (remedy) {
        case Remedy::None: return "";
        case Remedy::FullC64: return "; a full C64 would run it as the tune expects";
        case Remedy::KernalImage: return "; an image of a KERNAL ROM you own would run it";
        case Remedy::FewerModuleRows:
            return "; a shorter module, a coarser resolution or the audible arrangement would fit";
        case Remedy::BasicAndKernalImages: break;
    }
    return "; images of the BASIC and KERNAL ROMs you own would run it";
}

QString warningText(const std::vector<Warning>& warnings) {
    QString text = warnings.size() == 1
                       ? QStringLiteral("Wrote %1, with a warning:").arg(kSongIncludeName)
                       : QStringLiteral("Wrote %1, with %2 warnings:")
                             .arg(kSongIncludeName)
                             .arg(warnings.size());
    for (const Warning& warning : warnings) {
        text +=
            QStringLiteral("\n\n\u2022 ") + asSentence(warning.text + remedyWords(warning.remedy));
    }
    return text;
}

// Shows the wait cursor while the dialog is busy converting.
class BusyCursor {
  public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

QWidget* makeControl(const ControlTemplate& control, QWidget* parent) {
    const QString caption = QString::fromLatin1(control.caption);
    switch (control.kind) {
        case ControlKind::Edit: return new QLineEdit(caption, parent);
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton: {
            auto* button = new QPushButton(caption, parent);
            button->setDefault(control.kind == ControlKind::DefaultPushButton);
            return button;
        }
        case ControlKind::RadioButton: return new QRadioButton(caption, parent);
        case ControlKind::Label: return new QLabel(caption, parent);
        case ControlKind::GroupBox: {
            auto* box = new QGroupBox(caption, parent);
            box->setAttribute(Qt::WA_TransparentForMouseEvents);
            return box;
        }
    }
    return nullptr;
}

}  // namespace

void configureTuneFileDialog(QFileDialog& dialog) {
    dialog.setWindowTitle(QStringLiteral("Open"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const char* filter : kTuneFilters) filters << QString::fromLatin1(filter);
    dialog.setNameFilters(filters);

    // "*.*" means every file where these filters come from, but here it
    // would hide names without a dot; so choosing it lifts the name filter.
    // Only Qt's own file dialog can be reached this way; a native one keeps
    // its platform's reading of the pattern.
    if (auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        const int allFiles = static_cast<int>(std::size(kTuneFilters)) - 1;
        QObject::connect(types, &QComboBox::activated, &dialog, [&dialog, allFiles](int index) {
            if (index != allFiles) return;
            if (auto* model = dialog.findChild<QFileSystemModel*>()) model->setNameFilters({});
        });
    }
}

DialogHooks standardDialogHooks() {
    DialogHooks hooks;
    hooks.chooseTuneFile = [](QWidget* parent) -> std::optional<QString> {
        QFileDialog dialog(parent);
        configureTuneFileDialog(dialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return QFileInfo(dialog.selectedFiles().front()).absoluteFilePath();
    };
    hooks.showMessage = [](QWidget* parent, MessageKind kind, const QString& text) {
        const QString title = QString::fromLatin1(kDialogCaption);
        if (kind == MessageKind::Error) {
            QMessageBox::critical(parent, title, text);
        } else {
            QMessageBox::warning(parent, title, text);
        }
    };
    return hooks;
}

QIcon applicationIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        icon.addFile(QStringLiteral(":/corvane/icons/corvane-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

ConverterDialog::ConverterDialog(DialogHooks hooks, QWidget* parent)
    : QDialog(parent),
      hooks_(std::move(hooks)),
      icon_(applicationIcon()),
      units_(DialogUnits::forFont(dialogFont())) {
    // A fixed frame with a title, system menu and close box only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QString::fromLatin1(kDialogCaption));
    setWindowIcon(icon_);
    setFont(dialogFont());
    buildFromTemplate();
    setFixedSize(units_.toPixels(kDialogUnitsSize));

    static_cast<QLineEdit*>(control(kSubtuneEditId))->setText(QStringLiteral("1"));
    static_cast<QRadioButton*>(control(kResolution1Id))->setChecked(true);
    mask_ = 0;
    control(kPathEditId)->setFocus();

    connect(static_cast<QPushButton*>(control(kBrowseId)), &QPushButton::clicked, this,
            &ConverterDialog::chooseTune);
    connect(static_cast<QPushButton*>(control(kComputeId)), &QPushButton::clicked, this,
            &ConverterDialog::compute);
    for (int id = kResolution1Id; id <= kResolution16Id; ++id) {
        const ResolutionMask mask = kResolutionMasks[static_cast<std::size_t>(id - kResolution1Id)];
        // clicked, not toggled: the mask follows the user's choice and is never
        // read back from the buttons.
        connect(static_cast<QRadioButton*>(control(id)), &QRadioButton::clicked, this,
                [this, mask] { mask_ = mask; });
    }
}

QWidget* ConverterDialog::control(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

void ConverterDialog::buildFromTemplate() {
    QWidget* previousTabStop = nullptr;
    QButtonGroup* radioGroup = nullptr;
    std::vector<QWidget*> groupBoxes;
    for (const ControlTemplate& entry : kDialogControls) {
        QWidget* widget = makeControl(entry, this);
        QRect geometry = units_.toPixels(entry.units);
        // The template sized its labels for its own font; a wider stand-in
        // font must not cut their text off.
        if (entry.kind == ControlKind::Label) {
            geometry.setWidth(std::max(geometry.width(), widget->sizeHint().width()));
        }
        widget->setGeometry(geometry);
        // Earlier controls lie above later ones.
        widget->lower();
        if (entry.id != kNoControlId) {
            controls_[entry.id] = widget;
            widget->setObjectName(QStringLiteral("control%1").arg(entry.id));
        }
        if (entry.kind == ControlKind::GroupBox) groupBoxes.push_back(widget);

        if (entry.tabStop) {
            widget->setFocusPolicy(Qt::StrongFocus);
            if (previousTabStop) setTabOrder(previousTabStop, widget);
            previousTabStop = widget;
            tabStops_.push_back(widget);
        } else {
            widget->setFocusPolicy(Qt::NoFocus);
        }

        // Radio buttons of one template group are one exclusive choice, with
        // arrow keys moving between them.
        if (entry.startsGroup) radioGroup = nullptr;
        if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
            if (!radioGroup) radioGroup = new QButtonGroup(this);
            radioGroup->addButton(radio);
        }
    }
    for (QWidget* box : groupBoxes) box->lower();
}

// Tab and Shift+Tab visit every tab stop of the template, each radio button
// included; Qt on its own would stop only at the checked one of a group.
bool ConverterDialog::focusNextPrevChild(bool next) {
    const auto current = std::find(tabStops_.begin(), tabStops_.end(), focusWidget());
    if (current == tabStops_.end()) return QDialog::focusNextPrevChild(next);
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(tabStops_.size());
    std::ptrdiff_t at = current - tabStops_.begin();
    for (std::ptrdiff_t tried = 1; tried < count; ++tried) {
        at = (at + (next ? 1 : count - 1)) % count;
        QWidget* candidate = tabStops_[static_cast<std::size_t>(at)];
        if (candidate->isEnabled() && candidate->isVisible()) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true;
}

void ConverterDialog::chooseTune() {
    if (std::optional<QString> path = hooks_.chooseTuneFile(this)) {
        static_cast<QLineEdit*>(control(kPathEditId))->setText(*path);
    }
}

void ConverterDialog::compute() {
    const QString pathText = static_cast<QLineEdit*>(control(kPathEditId))->text();
    const QString subtuneText = static_cast<QLineEdit*>(control(kSubtuneEditId))->text();
    const ConversionRequest request{QFile::encodeName(pathText).toStdString(),
                                    parseSubtune(subtuneText.toStdString()), mask_};

    std::optional<Error> failure;
    std::vector<Warning> warnings;
    {
        BusyCursor busy;
        MinimalMachine machine;
        Result<Conversion> converted = runConversion(request, machine, sounds_);
        if (!converted) {
            failure = Error{converted.message() + remedyWords(converted.remedy())};
        } else {
            const Conversion& result = converted.value();
            Status written = writeSongInclude(kSongIncludeName, result.song);
            if (!written) failure = Error{written.message()};
            warnings = result.warnings;
        }
    }
    if (failure) {
        hooks_.showMessage(this, MessageKind::Error, asSentence(failure->message));
        return;
    }
    if (!warnings.empty()) hooks_.showMessage(this, MessageKind::Warning, warningText(warnings));
    accept();
}

}  // namespace corvane
