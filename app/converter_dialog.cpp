#include "app/converter_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <iterator>
#include <thread>
#include <vector>

#include "app/choice_list.h"
#include "app/dialog_template.h"
#include "app/sound_device.h"
#include "common/text.h"
#include "common/working_folder.h"
#include "conversion/arrangement.h"
#include "conversion/tempo.h"
#include "emulation/psid_header.h"
#include "emulation/subtune_choice.h"
#include "emulation/tune_file.h"
#include "machines/auto_machine.h"
#include "options/option_table.h"
#include "output/file_output.h"
#include "output/output_table.h"
#include "output/song_include.h"
#include "output/wav_preview.h"
#include "output/written_run.h"

namespace corvane {
namespace {

const char* const kTuneFilters[] = {"SID Files (*.sid)", "All Files (*.*)"};

// Below the template: the tune's header in two lines beside "Compute!", the
// "Options" button under them, and the Options group below the template's
// own area when unfolded (dialog units, as the template).
constexpr QRect kTuneInfoUnits(9, 64, 124, 16);
constexpr QRect kOptionsButtonUnits(7, 80, 50, 11);
// While a conversion runs, in the tune's lines' place.
constexpr QRect kProgressUnits(9, 67, 92, 9);
constexpr QRect kStopConversionUnits(104, 65, 29, 13);
// How often the progress bar follows the conversion.
constexpr int kProgressTickMs = 25;
constexpr int kOptionsTop = 94;
constexpr int kDialogMargin = 7;

// Library messages are sentence fragments ("cannot open tune file ...");
// a message box shows them as sentences.
QString asSentence(const std::string& fragment) {
    QString text = QString::fromStdString(fragment);
    if (text.isEmpty()) return text;
    text[0] = text[0].toUpper();
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return text;
}

// The machine row that runs ROM images: the full C64.
const MachineChoice& fullC64() {
    for (const MachineChoice& row : machineChoices()) {
        if (row.runsRomImages) return row;
    }
    return machineChoices().back();
}

// What would help, in the dialog's terms: the Options controls to use.
std::string remedyWords(Remedy remedy) {
    const std::string machine = "Machine: " + std::string(fullC64().name);
    switch (remedy) {
        case Remedy::None: return "";
        case Remedy::FullC64: return "; choose " + machine + " (the full C64) under Options";
        case Remedy::KernalImage:
            return "; choose a KERNAL image of a ROM you own under Options (" + machine + ")";
        case Remedy::EverySid:
            return "; choose Arrangement: audible under Options to follow every SID apart";
        case Remedy::FewerModuleRows:
            return "; a shorter Module length under Options, a coarser Resolution or Arrangement: "
                   "audible (longer rows) fits it";
        case Remedy::ShorterOrCoarserModule:
            return "; a shorter Module length or a coarser Resolution under Options fits it";
        case Remedy::ShorterOrAudibleModule:
            return "; a shorter Module length or Arrangement: audible (longer rows) under Options "
                   "fits it";
        case Remedy::ShorterModule: return "; a shorter Module length under Options fits it";
        case Remedy::BasicAndKernalImages: break;
    }
    return "; choose BASIC and KERNAL images of ROMs you own under Options (" + machine + ")";
}

// The working folder as it is now, or nothing once it is gone, which is
// said as a write that cannot be made.
std::optional<std::filesystem::path> folderToWriteIn(const DialogHooks& hooks, QWidget* parent) {
    Result<std::filesystem::path> working = workingFolder(true);
    if (working) return std::move(working.value());
    hooks.showMessage(parent, MessageKind::Error,
                      asSentence(working.message() + "; nothing was written"));
    return std::nullopt;
}

// "tsmsong.h", "tsmsong.h and steps.csv", "a, b and c".
QString fileList(const std::vector<std::filesystem::path>& files) {
    QString text;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0) text += i + 1 == files.size() ? QStringLiteral(" and ") : QStringLiteral(", ");
        text += QString::fromStdString(files[i].filename().string());
    }
    return text;
}

QString warningText(const QString& written, const std::vector<Warning>& warnings) {
    QString text =
        warnings.size() == 1
            ? QStringLiteral("Wrote %1, with a warning:").arg(written)
            : QStringLiteral("Wrote %1, with %2 warnings:").arg(written).arg(warnings.size());
    for (const Warning& warning : warnings) {
        text +=
            QStringLiteral("\n\n\u2022 ") + asSentence(warning.text + remedyWords(warning.remedy));
    }
    return text;
}

// "Commando by Rob Hubbard" and "19 songs (start song 1), 1985 Elite": the
// songs first, so that a narrow line cuts the release, not the count.
QStringList tuneInfoLines(const PsidHeader& header, const QString& path) {
    const QString title =
        header.title.empty() ? QFileInfo(path).fileName() : QString::fromStdString(header.title);
    QString first = title;
    if (!header.author.empty())
        first += QStringLiteral(" by ") + QString::fromStdString(header.author);
    QString second = (header.songs == 1 ? QStringLiteral("1 song")
                                        : QStringLiteral("%1 songs").arg(header.songs)) +
                     QStringLiteral(" (start song %1)").arg(header.startSong);
    if (!header.released.empty())
        second += QStringLiteral(", ") + QString::fromStdString(header.released);
    return {first, second};
}

// The line as it fits in `width`: whole, or cut after its last word that
// fits, with an ellipsis ("1985 Elite, Rob…" never "1985 Elite, Rob Hu…");
// a first word too long for the room is cut where it must be.
QString cutAtWord(const QFontMetrics& metrics, const QString& line, int width) {
    if (metrics.horizontalAdvance(line) <= width) return line;
    const QString ellipsis = QStringLiteral("\u2026");
    for (qsizetype space = line.lastIndexOf(QLatin1Char(' ')); space > 0;
         space = line.lastIndexOf(QLatin1Char(' '), space - 1)) {
        QString cut = line.left(space);
        while (cut.endsWith(QLatin1Char(',')) || cut.endsWith(QLatin1Char(' '))) cut.chop(1);
        if (!cut.isEmpty() && metrics.horizontalAdvance(cut + ellipsis) <= width) {
            return cut + ellipsis;
        }
    }
    return metrics.elidedText(line, Qt::ElideRight, width);
}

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

// A combo box's tooltip follows its chosen row's description.
void describeChoice(QComboBox* list) {
    list->setToolTip(list->currentData(Qt::ToolTipRole).toString());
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
        switch (kind) {
            case MessageKind::Error: QMessageBox::critical(parent, title, text); break;
            case MessageKind::Warning: QMessageBox::warning(parent, title, text); break;
            case MessageKind::Information: QMessageBox::information(parent, title, text); break;
        }
    };
    hooks.chooseRomFile = [](QWidget* parent, const QString& rom) -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(
            parent, QStringLiteral("Image of the %1 ROM").arg(rom), QString(),
            QStringLiteral("ROM images (*.rom *.bin);;All Files (*)"));
        if (path.isEmpty()) return std::nullopt;
        return QFileInfo(path).absoluteFilePath();
    };
    hooks.makeAudioOutput = systemAudioOutput;
    return hooks;
}

QIcon applicationIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        icon.addFile(QStringLiteral(":/corvane/icons/corvane-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

// What Listen and Compute! run: the request, and the machine to run it on.
struct ConverterDialog::Run {
    ConversionRequest request;
    const MachineChoice* machine = nullptr;
    MachineSettings settings;
};

ConverterDialog::ConverterDialog(DialogHooks hooks, QWidget* parent)
    : QDialog(parent),
      hooks_(std::move(hooks)),
      icon_(applicationIcon()),
      units_(DialogUnits::forFont(dialogFont())) {
    const DialogHooks standard = standardDialogHooks();
    if (!hooks_.chooseTuneFile) hooks_.chooseTuneFile = standard.chooseTuneFile;
    if (!hooks_.showMessage) hooks_.showMessage = standard.showMessage;
    if (!hooks_.chooseRomFile) hooks_.chooseRomFile = standard.chooseRomFile;
    if (!hooks_.makeAudioOutput) hooks_.makeAudioOutput = standard.makeAudioOutput;
    {
        const QSettings settings(QString::fromLatin1(kSettingsOrganization),
                                 QString::fromLatin1(kSettingsApplication));
        choices_ = loadChoices(settings);
    }

    // A fixed frame with a title, system menu and close box only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QString::fromLatin1(kDialogCaption));
    setWindowIcon(icon_);
    setFont(dialogFont());
    buildFromTemplate();
    setFixedSize(units_.toPixels(kDialogUnitsSize));

    // Not a tab stop, so Tab keeps the template's round; Alt+O reaches it.
    optionsButton_ = new QToolButton(this);
    optionsButton_->setObjectName(QStringLiteral("options"));
    optionsButton_->setText(QStringLiteral("&Options"));
    optionsButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    optionsButton_->setArrowType(Qt::RightArrow);
    optionsButton_->setAutoRaise(true);
    optionsButton_->setCheckable(true);
    optionsButton_->setFocusPolicy(Qt::NoFocus);
    optionsButton_->setToolTip(
        QStringLiteral("The arrangement, transposition, machine and further outputs, and Listen"));
    optionsButton_->setGeometry(units_.toPixels(kOptionsButtonUnits));
    connect(optionsButton_, &QToolButton::toggled, this, &ConverterDialog::showOptions);

    static_cast<QLineEdit*>(control(kSubtuneEditId))->setText(QStringLiteral("1"));
    static_cast<QRadioButton*>(control(kResolution1Id))->setChecked(true);
    mask_ = 0;
    control(kPathEditId)->setFocus();

    connect(static_cast<QPushButton*>(control(kBrowseId)), &QPushButton::clicked, this,
            &ConverterDialog::chooseTune);
    // A typed path is no longer the tune whose header is shown.
    connect(static_cast<QLineEdit*>(control(kPathEditId)), &QLineEdit::textEdited, this, [this] {
        if (!tuneInfo_) return;
        tuneInfo_->clear();
        tuneInfo_->setToolTip(QString());
    });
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

ConverterDialog::~ConverterDialog() = default;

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

// The Options group's rows: a caption on the left, the field on the right,
// each field a tab stop after the template's.
struct ConverterDialog::OptionRows {
    QGroupBox* box;
    QGridLayout* grid;
    std::vector<QWidget*>& tabStops;
    int row = 0;

    void add(const QString& caption, QWidget* field, QWidget* buddy,
             Qt::Alignment captionAlignment = {}) {
        auto* label = new QLabel(caption, box);
        label->setBuddy(buddy);
        grid->addWidget(label, row, 0, captionAlignment);
        grid->addWidget(field, row, 1);
        ++row;
    }
    void tabStop(QWidget* widget) {
        widget->setFocusPolicy(Qt::StrongFocus);
        tabStops.push_back(widget);
    }
    // A field of several controls side by side.
    QHBoxLayout* line(QWidget* field) {
        auto* layout = new QHBoxLayout(field);
        layout->setContentsMargins(0, 0, 0, 0);
        return layout;
    }
};

void ConverterDialog::buildOptions() {
    options_ = new QGroupBox(QStringLiteral("Options"), this);
    options_->setObjectName(QStringLiteral("optionsGroup"));
    auto* grid = new QGridLayout(options_);
    // Rows as close as the template's own: two dialog units apart.
    grid->setVerticalSpacing(units_.toPixelsY(2));
    grid->setContentsMargins(units_.toPixelsX(6), units_.toPixelsY(2), units_.toPixelsX(6),
                             units_.toPixelsY(4));
    grid->setColumnStretch(1, 1);
    OptionRows rows{options_, grid, tabStops_};

    // The options table's rows in the dialog's order; the output check
    // boxes between those above and below them.
    std::vector<const OptionRow*> placed;
    for (const OptionRow& row : optionRows()) {
        if (row.dialog.order > 0) placed.push_back(&row);
    }
    std::stable_sort(placed.begin(), placed.end(), [](const OptionRow* a, const OptionRow* b) {
        return a->dialog.order < b->dialog.order;
    });
    bool outputs = false;
    for (const OptionRow* row : placed) {
        if (!outputs && row->dialog.order >= kAfterOutputs) {
            addOutputRow(rows);
            outputs = true;
        }
        addOptionRow(rows, *row);
        if (row->name == kMachineOption) addMachineSettingRows(rows);
    }
    if (!outputs) addOutputRow(rows);
    addListenRow(rows);
    enableMachineSettings();

    // As wide as the template's group box, and in line with it.
    const auto general =
        std::find_if(kDialogControls.begin(), kDialogControls.end(),
                     [](const ControlTemplate& c) { return c.kind == ControlKind::GroupBox; });
    const QRect place =
        units_.toPixels(QRect(general->units.x(), kOptionsTop, general->units.width(), 0));
    options_->setFixedWidth(place.width());
    options_->move(place.topLeft());
}

// A row of the options table: a list of its names, or a typed field.
void ConverterDialog::addOptionRow(OptionRows& rows, const OptionRow& row) {
    QString* kept = choiceFor(choices_, row.dialog.object);
    if (kept == nullptr) return;
    const QString caption = fromView(row.label) + QStringLiteral(":");
    const std::string object(row.dialog.object);
    if (row.names != nullptr) {
        addChoiceRow(rows, object.c_str(), caption, row.names(), *kept);
        return;
    }
    addTextRow(
        rows,
        {object.c_str(), caption, fromView(row.dialog.unit), fromView(row.dialog.placeholder),
         QString::fromStdString(row.tip()), row.dialog.width},
        *kept);
}

// One list per table: its rows' names to pick from, the chosen row's
// description as the list's tooltip, and the choice kept in `chosen`.
template <typename Rows>
void ConverterDialog::addChoiceRow(OptionRows& rows, const char* name, const QString& caption,
                                   const Rows& table, QString& chosen) {
    auto* list = new QComboBox(options_);
    list->setObjectName(QLatin1String(name));
    fillChoiceList(*list, table);
    list->setCurrentIndex(std::max(0, list->findData(chosen)));
    describeChoice(list);
    rows.tabStop(list);
    rows.add(caption, list, list);
    connect(list, &QComboBox::currentIndexChanged, this, [this, list, &chosen] {
        chosen = list->currentData().toString();
        describeChoice(list);
        choicesChanged();
    });
}

void ConverterDialog::addTextRow(OptionRows& rows, const TextRow& text, QString& typed) {
    auto* field = new QWidget(options_);
    QHBoxLayout* line = rows.line(field);
    auto* edit = new QLineEdit(typed, field);
    edit->setObjectName(QLatin1String(text.name));
    edit->setPlaceholderText(text.placeholder);
    edit->setToolTip(text.toolTip);
    edit->setFixedWidth(units_.toPixelsX(text.width));
    line->addWidget(edit);
    line->addWidget(new QLabel(text.unit, field));
    line->addStretch();
    rows.tabStop(edit);
    rows.add(text.caption, field, edit);
    connect(edit, &QLineEdit::textEdited, this, [this, &typed](const QString& now) {
        typed = now;
        choicesChanged();
    });
}

// A path and a "..." for each setting a machine takes (the full C64's ROM
// images); empty, the machine does without (uses its stand-in).
void ConverterDialog::addMachineSettingRows(OptionRows& rows) {
    for (const MachineSetting* setting : machineSettings()) {
        QString* kept = choiceFor(choices_, setting->name);
        if (kept == nullptr) continue;
        const QString key = fromView(setting->name);
        const QString name = fromView(setting->noun);
        auto* field = new QWidget(options_);
        field->setObjectName(key + QStringLiteral("Row"));
        QHBoxLayout* line = rows.line(field);
        auto* path = new QLineEdit(*kept, field);
        path->setObjectName(key);
        path->setPlaceholderText(QStringLiteral("the stand-in"));
        path->setToolTip(QString::fromStdString(setting->tip()));
        auto* browse = new QPushButton(QStringLiteral("..."), field);
        browse->setObjectName(key + QStringLiteral("Browse"));
        browse->setFixedWidth(units_.toPixelsX(13));
        line->addWidget(path);
        line->addWidget(browse);
        rows.tabStop(path);
        rows.tabStop(browse);
        rows.add(fromView(setting->label) + QStringLiteral(":"), field, path);
        connect(path, &QLineEdit::textChanged, this, [this, kept](const QString& text) {
            *kept = text;
            choicesChanged();
        });
        connect(browse, &QPushButton::clicked, this, [this, key, name] { chooseRom(key, name); });
    }
}

// A check box per further output, named as the file it writes.
void ConverterDialog::addOutputRow(OptionRows& rows) {
    constexpr int kOutputsPerLine = 2;
    auto* field = new QWidget(options_);
    auto* grid = new QGridLayout(field);
    grid->setContentsMargins(0, 0, 0, 0);
    int at = 0;
    for (const OutputChoice& output : furtherOutputs()) {
        const QString name = fromView(output.name);
        auto* box = new QCheckBox(fromView(output.batchFile), field);
        box->setObjectName(QStringLiteral("output-") + name);
        box->setToolTip(QStringLiteral("Also write ") + fromView(output.description));
        box->setChecked(choices_.outputs.contains(name));
        rows.tabStop(box);
        grid->addWidget(box, at / kOutputsPerLine, at % kOutputsPerLine);
        ++at;
        connect(box, &QCheckBox::toggled, this, [this] {
            // In the table's order, whatever order they were ticked in.
            choices_.outputs.clear();
            for (const OutputChoice& row : furtherOutputs()) {
                const QString rowName = fromView(row.name);
                auto* tick = options_->findChild<QCheckBox*>(QStringLiteral("output-") + rowName);
                if (tick && tick->isChecked()) choices_.outputs << rowName;
            }
            choicesChanged();
        });
    }
    rows.add(QStringLiteral("Also write:"), field, nullptr, Qt::AlignTop);
}

// Listen and Stop at the foot, with a line on what plays.
void ConverterDialog::addListenRow(OptionRows& rows) {
    auto* field = new QWidget(options_);
    QHBoxLayout* line = rows.line(field);
    listenStatus_ = new QLabel(field);
    listenStatus_->setObjectName(QStringLiteral("listenStatus"));
    auto* listen = new QPushButton(QStringLiteral("&Listen"), field);
    listen->setObjectName(QStringLiteral("listen"));
    listen->setToolTip(QStringLiteral("Play how an Atari 2600 plays the song with these choices"));
    auto* stop = new QPushButton(QStringLiteral("&Stop"), field);
    stop->setObjectName(QStringLiteral("stop"));
    stop->setEnabled(false);
    line->addWidget(listenStatus_, 1);
    line->addWidget(listen);
    line->addWidget(stop);
    rows.tabStop(listen);
    rows.tabStop(stop);
    rows.grid->addWidget(field, rows.row++, 0, 1, 2);
    connect(listen, &QPushButton::clicked, this, &ConverterDialog::listen);
    connect(stop, &QPushButton::clicked, this, &ConverterDialog::stopListening);
}

bool ConverterDialog::optionsShown() const { return options_ && options_->isVisible(); }

void ConverterDialog::showOptions(bool shown) {
    if (shown && !options_) buildOptions();
    if (optionsButton_->isChecked() != shown) optionsButton_->setChecked(shown);
    optionsButton_->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
    const QSize folded = units_.toPixels(kDialogUnitsSize);
    if (!options_) return;
    options_->setVisible(shown);
    if (shown) {
        // Its height is known once the style has polished it, shown.
        options_->adjustSize();
        setFixedSize(folded.width(),
                     options_->geometry().bottom() + 1 + units_.toPixelsY(kDialogMargin));
    } else {
        setFixedSize(folded);
    }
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
    if (std::optional<QString> path = hooks_.chooseTuneFile(this)) openTune(*path);
}

void ConverterDialog::openTune(const QString& path) {
    static_cast<QLineEdit*>(control(kPathEditId))->setText(path);
    showTuneInfo(path);
    auto* subtune = static_cast<QLineEdit*>(control(kSubtuneEditId));
    subtune->setFocus(Qt::OtherFocusReason);
    subtune->selectAll();
}

void ConverterDialog::showTuneInfo(const QString& path) {
    if (!tuneInfo_) {
        tuneInfo_ = new QLabel(this);
        tuneInfo_->setObjectName(QStringLiteral("tuneInfo"));
        tuneInfo_->setGeometry(units_.toPixels(kTuneInfoUnits));
        tuneInfo_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        tuneInfo_->show();
    }
    QStringList lines;
    Result<TuneFile> file = readTuneFile(QFile::encodeName(path).toStdString());
    if (!file) {
        lines << asSentence(file.message());
    } else if (Result<PsidHeader> header = parsePsidHeader(file.value().bytes, file.value().name);
               !header) {
        lines << asSentence(header.message());
    } else {
        lines = tuneInfoLines(header.value(), path);
    }
    // Each line cut to the room beside "Compute!"; the tooltip has it all.
    QStringList shown;
    for (const QString& line : lines) {
        shown << cutAtWord(tuneInfo_->fontMetrics(), line, tuneInfo_->width());
    }
    tuneInfo_->setText(shown.join(QLatin1Char('\n')));
    tuneInfo_->setToolTip(lines.join(QLatin1Char('\n')));
}

void ConverterDialog::chooseRom(const QString& key, const QString& rom) {
    if (std::optional<QString> path = hooks_.chooseRomFile(this, rom)) {
        if (auto* edit = options_->findChild<QLineEdit*>(key)) edit->setText(*path);
    }
}

void ConverterDialog::choicesChanged() {
    enableMachineSettings();
    QSettings settings(QString::fromLatin1(kSettingsOrganization),
                       QString::fromLatin1(kSettingsApplication));
    saveChoices(settings, choices_);
}

// A setting only means something to a machine that takes it.
void ConverterDialog::enableMachineSettings() {
    const MachineChoice* machine = findMachine(choices_.machine.toStdString());
    for (const MachineSetting* setting : machineSettings()) {
        const QString key = fromView(setting->name) + QStringLiteral("Row");
        if (auto* row = options_->findChild<QWidget*>(key)) {
            row->setEnabled(machine != nullptr && machine->takes(*setting));
        }
    }
}

Result<ConverterDialog::Run> ConverterDialog::readInput() const {
    const QString pathText = static_cast<QLineEdit*>(control(kPathEditId))->text();
    if (pathText.trimmed().isEmpty()) return Error{"Choose a tune file first."};
    ChosenRun chosen;
    // The template's own controls, by their rows' rules.
    const QString subtuneText = static_cast<QLineEdit*>(control(kSubtuneEditId))->text();
    const OptionRow& subtune = *findOption(kSubtuneOption);
    if (!subtune.apply(subtuneText.trimmed().toStdString(), Offer::Dialog, chosen)) {
        return Error{dialogRefusal(subtune, subtuneText.toStdString())};
    }
    findOption(kResolutionOption)->apply(resolutionName(mask_), Offer::Dialog, chosen);
    // The Options, each row as typed or picked; an empty field without a
    // default leaves the run's own.
    for (const OptionRow& row : optionRows()) {
        const QString* kept =
            row.dialog.order > 0 ? choiceFor(choices_, row.dialog.object) : nullptr;
        if (kept == nullptr) continue;
        const std::string typed = kept->trimmed().toStdString();
        if (typed.empty() && row.defaultText.empty()) continue;
        if (!row.apply(typed, Offer::Dialog, chosen) && row.names == nullptr) {
            return Error{dialogRefusal(row, kept->toStdString())};
        }
    }
    Run run;
    run.machine = chosen.machine;
    run.request = chosen.request;
    run.request.path = QFile::encodeName(pathText).toStdString();
    std::vector<const OutputChoice*> outputs;
    for (const OutputChoice& row : furtherOutputs()) {
        if (choices_.outputs.contains(fromView(row.name))) outputs.push_back(&row);
    }
    run.request.module = needsModule(outputs);
    for (const MachineSetting& setting : run.machine->settings) {
        const QString* path = choiceFor(choices_, setting.name);
        if (path == nullptr || path->trimmed().isEmpty()) continue;
        if (Status read = setting.read(QFile::encodeName(*path).toStdString(), run.settings); !read)
            return read.error();
    }
    return run;
}

std::optional<Result<Conversion>> ConverterDialog::convertInBackground(Run run) {
    // The worker writes these; the dialog's thread only reads them.
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> total{0};
    std::atomic<bool> finished{false};
    stopRequested_ = false;
    run.settings.progress = [&done, &total](std::size_t frames, std::size_t of) {
        total = of;
        done = frames;
    };
    run.settings.stop = &stopRequested_;
    std::optional<Result<Conversion>> converted;
    QEventLoop loop;
    std::thread worker([&] {
        std::unique_ptr<TuneMachine> machine = run.machine->make(run.settings);
        converted.emplace(runConversion(run.request, *machine, sounds_));
        finished = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    showBusy(true);
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&] {
        const std::size_t of = total;
        if (of == 0) return;  // busy until the first frame is recorded
        progress_->setRange(0, static_cast<int>(std::min<std::size_t>(of, INT_MAX)));
        progress_->setValue(static_cast<int>(std::min<std::size_t>(done, of)));
    });
    tick.start(kProgressTickMs);
    if (!finished) loop.exec();
    worker.join();
    tick.stop();
    showBusy(false);
    if (stopRequested_) return std::nullopt;
    return converted;
}

void ConverterDialog::showBusy(bool busy) {
    if (!progress_) {
        progress_ = new QProgressBar(this);
        progress_->setObjectName(QStringLiteral("progress"));
        progress_->setGeometry(units_.toPixels(kProgressUnits));
        progress_->setTextVisible(false);
        stopConversion_ = new QPushButton(QStringLiteral("Stop"), this);
        stopConversion_->setObjectName(QStringLiteral("stopConversion"));
        stopConversion_->setToolTip(QStringLiteral("End the conversion; nothing is written"));
        stopConversion_->setGeometry(units_.toPixels(kStopConversionUnits));
        connect(stopConversion_, &QPushButton::clicked, this, [this] { stopRequested_ = true; });
    }
    converting_ = busy;
    progress_->setRange(0, 0);
    progress_->setValue(0);
    progress_->setVisible(busy);
    stopConversion_->setVisible(busy);
    if (tuneInfo_) tuneInfo_->setVisible(!busy);
    control(kComputeId)->setEnabled(!busy);
    if (options_) options_->findChild<QPushButton*>(QStringLiteral("listen"))->setEnabled(!busy);
    if (busy) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    } else {
        QGuiApplication::restoreOverrideCursor();
    }
}

std::optional<Conversion> ConverterDialog::convertChoices() {
    if (converting_) return std::nullopt;
    Result<Run> run = readInput();
    if (!run) {
        hooks_.showMessage(this, MessageKind::Error, asSentence(run.message()));
        return std::nullopt;
    }
    std::optional<Result<Conversion>> converted = convertInBackground(std::move(run.value()));
    if (!converted) return std::nullopt;  // stopped: nothing to say
    if (!*converted) {
        hooks_.showMessage(this, MessageKind::Error,
                           asSentence(converted->message() + remedyWords(converted->remedy())));
        return std::nullopt;
    }
    return std::move(converted->value());
}

void ConverterDialog::compute() {
    // A working folder already gone is said before the wait of a conversion.
    if (!folderToWriteIn(hooks_, this)) return;
    std::optional<Conversion> converted = convertChoices();
    if (!converted) return;

    // The include file and each ticked output, into the working folder as
    // it is now, under the names a collection's folders use; all of them
    // or none. A folder removed meanwhile takes nothing, nor does anywhere
    // else.
    const std::optional<std::filesystem::path> working = folderToWriteIn(hooks_, this);
    if (!working) return;
    const QDir folder(QFile::decodeName(working->c_str()));
    RunWrite ask;
    ask.outputs.push_back({&includeOutput(), {}});
    for (const OutputChoice& row : furtherOutputs()) {
        if (choices_.outputs.contains(fromView(row.name))) ask.outputs.push_back({&row, {}});
    }
    for (RunOutput& output : ask.outputs) {
        output.path = QFile::encodeName(folder.absoluteFilePath(fromView(output.output->batchFile)))
                          .toStdString();
    }
    const WrittenRun run = writeConversion(std::move(*converted), ask);
    if (run.failedAt == RunStage::Writing) {
        hooks_.showMessage(
            this, MessageKind::Error,
            asSentence(
                "cannot write into the folder " +
                QFile::encodeName(QDir::toNativeSeparators(folder.absolutePath())).toStdString() +
                ": " + run.error.message));
        return;
    }
    if (!run.ok()) {
        hooks_.showMessage(this, MessageKind::Error, asSentence(run.error.message));
        return;
    }
    const Conversion& result = *run.conversion;
    const std::vector<std::filesystem::path>& files = run.files;
    // With Machine: auto, the machine that played it goes with the files;
    // the TIATracker module's verdict on the cartridge, with any warnings.
    const QString written =
        fileList(files) +
        (result.playedOn.chosen()
             ? QStringLiteral(" ") + QString::fromStdString(playedOnText(result.playedOn))
             : QString());
    const QString module = result.module
                               ? QStringLiteral("The TIATracker module %1.")
                                     .arg(QString::fromStdString(cartridgeText(*result.module)))
                               : QString();
    if (!result.warnings.empty()) {
        QString text = warningText(written, result.warnings);
        if (!module.isEmpty()) text += QStringLiteral("\n\n") + module;
        hooks_.showMessage(this, MessageKind::Warning, text);
    } else if (result.playedOn.chosen() || !module.isEmpty()) {
        QString text = asSentence("Wrote " + written.toStdString());
        if (!module.isEmpty()) text += QStringLiteral(" ") + module;
        hooks_.showMessage(this, MessageKind::Information, text);
    }
    accept();
}

void ConverterDialog::listen() {
    if (converting_) return;
    stopListening();
    // Nothing is computed for a computer that cannot play it.
    if (!audio_) audio_ = hooks_.makeAudioOutput();
    if (Status ready = audio_->ready(); !ready) {
        hooks_.showMessage(this, MessageKind::Error,
                           QStringLiteral("Cannot listen: %1").arg(asSentence(ready.message())));
        return;
    }
    const std::optional<Conversion> converted = convertChoices();
    if (!converted) return;
    // Made as it plays, by the render that writes the WAV.
    Status playing = audio_->play(std::make_unique<TiaSoundDevice>(songFrames(converted->song)),
                                  [this] { showListening(QString()); });
    if (!playing) {
        hooks_.showMessage(this, MessageKind::Error,
                           QStringLiteral("Cannot listen: %1").arg(asSentence(playing.message())));
        return;
    }
    const Conversion& result = converted.value();
    QString playingText = QStringLiteral("Playing song %1, %2 semitones")
                              .arg(result.subtune)
                              .arg(QString::fromStdString(shortNumber(result.semitones, true)));
    if (result.playedOn.chosen()) {
        playingText += QStringLiteral(", ") + QString::fromStdString(playedOnText(result.playedOn));
    }
    showListening(playingText);
}

void ConverterDialog::stopListening() {
    if (audio_) audio_->stop();
    showListening(QString());
}

// Stop can be pressed while a song plays, and the line beside it says what
// plays; an empty `playing` means nothing does.
void ConverterDialog::showListening(const QString& playing) {
    listening_ = !playing.isEmpty();
    if (!options_) return;
    listenStatus_->setText(
        cutAtWord(listenStatus_->fontMetrics(), playing, listenStatus_->width()));
    listenStatus_->setToolTip(playing);
    auto* stop = options_->findChild<QPushButton*>(QStringLiteral("stop"));
    // The focus must not stay on a button that can no longer take it.
    if (!listening_ && stop->hasFocus()) {
        options_->findChild<QPushButton*>(QStringLiteral("listen"))->setFocus();
    }
    stop->setEnabled(listening_);
}

// Closing, however it closes, ends any Listen and any conversion.
void ConverterDialog::done(int result) {
    stopRequested_ = true;  // a conversion in progress ends, writing nothing
    stopListening();
    QDialog::done(result);
}

}  // namespace corvane
