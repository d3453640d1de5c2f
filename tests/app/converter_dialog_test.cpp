// The converter dialog driven as a user drives it: keys and clicks in, the
// written "tsmsong.h" and the dialog's state out. The file chooser and the
// message boxes are replaced by recorders, so no modal window blocks a test.
#include "app/converter_dialog.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/choice_list.h"
#include "app/dialog_style.h"
#include "app/dialog_template.h"
#include "app/dialog_units.h"
#include "app/sound_device.h"
#include "cli/cli.h"
#include "conversion/arrangement.h"
#include "conversion/tempo.h"
#include "machines/machine_table.h"
#include "options/option_table.h"
#include "output/output_table.h"
#include "output/song_include.h"
#include "output/wav_preview.h"
#include "support/folder_snapshot.h"
#include "support/psid_builder.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::PsidBuilder;
using testing::readFile;
using testing::TempDir;

namespace fs = std::filesystem;

// Init keeps A (subtune - 1) at $FB; each play call counts at $FC and puts the
// count on voice 1, twice it on voice 2 and count + A on voice 3 (high bytes),
// so the tables depend on the subtune and on the resolution.
PsidBuilder countingTune() {
    PsidBuilder tune;
    tune.code = {0x85, 0xFB, 0x60,                    // $1000 init: STA $FB; RTS
                 0xE6, 0xFC, 0xA5, 0xFC,              // $1003 play: INC $FC; LDA $FC
                 0x8D, 0x01, 0xD4,                    // STA $D401
                 0x0A, 0x8D, 0x08, 0xD4,              // ASL; STA $D408
                 0x18, 0x65, 0xFB, 0x8D, 0x0F, 0xD4,  // CLC; ADC $FB; STA $D40F
                 0x60};
    return tune;
}

// A play routine that jumps to itself and never returns.
PsidBuilder stuckTune() {
    PsidBuilder tune;
    tune.code = {0x60, 0xEA, 0xEA, 0x4C, 0x03, 0x10};
    return tune;
}

// A play routine with an undocumented opcode ($02, a no-op here) and a
// decimal-mode addition: two things the emulated machine does not model.
PsidBuilder offModelTune() {
    PsidBuilder tune;
    tune.code = {0x60, 0xEA, 0xEA, 0x02, 0xF8, 0x69, 0x01, 0xD8, 0x60};
    return tune;
}

// A play routine of some 130,000 instructions (a delay loop of 256 x 256),
// each call putting its count on voice 1: the include's 1,791 calls take
// a good part of a second however fast the interpreter, and a module's ten
// minutes many seconds.
PsidBuilder slowTune() {
    PsidBuilder tune;
    tune.code = {0x60,                     // $1000 init: RTS
                 0xEA, 0xEA,               // $1001
                 0xA2, 0x00,               // $1003 play: LDX #0
                 0xA0, 0x00,               // outer: LDY #0 (256 times)
                 0x88, 0xD0, 0xFD,         // inner: DEY; BNE inner
                 0xCA, 0xD0, 0xF8,         // DEX; BNE outer
                 0xE6, 0xFC, 0xA5, 0xFC,   // INC $FC; LDA $FC
                 0x8D, 0x01, 0xD4, 0x60};  // STA $D401; RTS
    return tune;
}

// A tune that says who made it: three songs, starting with the second.
PsidBuilder describedTune() {
    PsidBuilder tune = countingTune();
    tune.title = "Harbour Lights";
    tune.author = "A. Musician";
    tune.released = "2026 Corvane Tests";
    tune.songs = 3;
    tune.startSong = 2;
    return tune;
}

// A voice a listener hears: triangle, gate on, full sustain and volume, its
// pitch counted up once a frame in decimal mode, which only the full C64
// counts as the tune means (the minimal machine adds in binary and warns).
// Each option under Options changes what it converts to.
PsidBuilder singingTune() {
    PsidBuilder tune;
    tune.play = 0x1010;
    tune.code = {0xA9, 0x0F, 0x8D, 0x18, 0xD4,  // $1000 init: volume 15
                 0xA9, 0xF0, 0x8D, 0x06, 0xD4,  // voice 1 sustain 15
                 0xA9, 0x11, 0x8D, 0x04, 0xD4,  // triangle, gate on
                 0x60, 0xF8, 0x18, 0xA5, 0xFC,  // $1010 play: SED; CLC; LDA $FC
                 0x69, 0x01, 0x85, 0xFC, 0xD8,  // ADC #1; STA $FC; CLD
                 0x8D, 0x01, 0xD4, 0x60};       // STA $D401; RTS
    return tune;
}

// Stands in for the sound device: takes what Listen plays and lets a test
// pull its samples as a device does, a period of 20 ms at a time, until it
// stops; can be played to the end or refuse as a computer without sound does.
struct FakeSpeaker {
    static constexpr qint64 kPeriodBytes = kPreviewSampleRate / 50 * kPreviewChannels * 2;

    int plays = 0;
    int stops = 0;
    std::unique_ptr<QIODevice> playing;  // dropped on stop, as the sink drops it
    std::optional<std::string> refusal;
    std::function<void()> playsToTheEnd;

    // The next `bytes` of what plays (all that is left by default), read a
    // period at a time, and the most the device held meanwhile.
    QByteArray hear(qint64 bytes = std::numeric_limits<qint64>::max()) {
        QByteArray heard;
        while (playing && heard.size() < bytes) {
            const QByteArray period = playing->read(std::min(kPeriodBytes, bytes - heard.size()));
            if (period.isEmpty()) break;
            heard += period;
            if (const auto* tia = qobject_cast<const TiaSoundDevice*>(playing.get())) {
                mostHeld = std::max(mostHeld, tia->heldBytes());
            }
        }
        return heard;
    }
    std::size_t mostHeld = 0;

    class Output : public AudioOutput {
      public:
        explicit Output(FakeSpeaker& speaker) : speaker_(speaker) {}
        Status play(std::unique_ptr<QIODevice> samples, std::function<void()> ended) override {
            if (speaker_.refusal) return Error{*speaker_.refusal};
            ++speaker_.plays;
            speaker_.playing = std::move(samples);
            speaker_.playsToTheEnd = std::move(ended);
            return success();
        }
        void stop() override {
            ++speaker_.stops;
            speaker_.playing.reset();
            speaker_.playsToTheEnd = nullptr;
        }
        Status ready() override {
            if (speaker_.refusal) return Error{*speaker_.refusal};
            return success();
        }

      private:
        FakeSpeaker& speaker_;
    };
};

struct ShownMessage {
    MessageKind kind;
    QString text;
    bool dialogWasOpen;
    bool outputExisted;
};

// Stands in for the modal windows and records what the dialog asked of them.
struct FakeWindows {
    std::vector<std::optional<QString>> answers;  // for successive "..." clicks
    int chooserCalls = 0;
    std::vector<ShownMessage> messages;
    std::optional<QString> romAnswer;  // for each ROM's "..."
    FakeSpeaker speaker;

    DialogHooks hooks() {
        DialogHooks h;
        h.chooseTuneFile = [this](QWidget*) -> std::optional<QString> {
            const std::size_t call = static_cast<std::size_t>(chooserCalls++);
            return call < answers.size() ? answers[call] : std::nullopt;
        };
        h.showMessage = [this](QWidget* parent, MessageKind kind, const QString& text) {
            messages.push_back(
                {kind, text, parent && parent->isVisible(), fs::is_regular_file(kSongIncludeName)});
        };
        h.chooseRomFile = [this](QWidget*, const QString&) { return romAnswer; };
        h.makeAudioOutput = [this] { return std::make_unique<FakeSpeaker::Output>(speaker); };
        return h;
    }
};

QLineEdit* edit(const ConverterDialog& dialog, int id) {
    return qobject_cast<QLineEdit*>(dialog.control(id));
}
QAbstractButton* button(const ConverterDialog& dialog, int id) {
    return qobject_cast<QAbstractButton*>(dialog.control(id));
}

void showAndActivate(ConverterDialog& dialog) {
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
}

QString qPath(const fs::path& path) { return QString::fromStdString(path.string()); }

// The dialog as a user has it before choosing: shown and active, `tune`
// open and the Options unfolded.
void showWithOptions(ConverterDialog& dialog, const fs::path& tune) {
    showAndActivate(dialog);
    dialog.openTune(qPath(tune));
    dialog.showOptions(true);
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

template <typename Control>
Control* option(const ConverterDialog& dialog, const char* name) {
    Control* found = dialog.findChild<Control*>(QLatin1String(name));
    if (!found) qWarning("no option control \"%s\"", name);
    return found;
}

// Chooses an item of an Options list by its name, as a click in the list does.
void choose(const ConverterDialog& dialog, const char* list, const char* name) {
    QComboBox* box = option<QComboBox>(dialog, list);
    box->setCurrentIndex(box->findData(QString::fromLatin1(name)));
}

// Types into an Options edit box, replacing what it held.
void type(const ConverterDialog& dialog, const char* name, const QString& text) {
    QLineEdit* box = option<QLineEdit>(dialog, name);
    box->selectAll();
    QTest::keyClicks(box, text);
    if (text.isEmpty()) QTest::keyClick(box, Qt::Key_Delete);
}

void forgetChoices() {
    QSettings(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication))
        .clear();
}

// Whether corvane-cli wrote the tune with these options into `file`.
bool cliWrites(const fs::path& tune, std::vector<std::string> options, const std::string& option,
               const fs::path& file) {
    std::vector<std::string> args = {"corvane-cli", tune.string()};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {option, file.string()});
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out, err;
    if (runCli(static_cast<int>(argv.size()), argv.data(), out, err) != 0) {
        qWarning("corvane-cli failed: %s", err.str().c_str());
        return false;
    }
    return true;
}

// The bytes corvane-cli writes for the tune with these options into `file`.
std::string cliBytes(const fs::path& tune, std::vector<std::string> options,
                     const std::string& option, const fs::path& file) {
    if (!cliWrites(tune, std::move(options), option, file)) return {};
    return readFile(file);
}

// The first pixel row from the top, in column x, that differs from the
// background above it: where a frame's top line is drawn.
int firstDrawnRow(const QImage& image, int x) {
    const QRgb background = image.pixel(x, 0);
    for (int y = 1; y < image.height(); ++y) {
        if (image.pixel(x, y) != background) return y;
    }
    return -1;
}

}  // namespace

class ConverterDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void dialogUnitsRoundToTheNearestPixel();
    void startsAsTheTemplateSays();
    void keyboardVisitsTheControlsInTemplateOrder();
    void resolutionButtonReachesTheFile_data();
    void resolutionButtonReachesTheFile();
    void enterConvertsWritesAndCloses();
    void escAndCloseBoxWriteNothing_data();
    void escAndCloseBoxWriteNothing();
    void browseReplacesThePathAndCancelKeepsIt();
    void standardChooserAcceptsANameThatDoesNotExist();
    void failureKeepsTheDialogOpenAndWritesNothing_data();
    void failureKeepsTheDialogOpenAndWritesNothing();
    void warningsAreShownInOneBoxBeforeClosing();
    void aModuleWrittenSaysWhetherItFitsACartridge();
    void writesTheSameBytesAsTheCommandLine();
    void pickingATuneShowsItsHeaderAndEnterConverts_data();
    void pickingATuneShowsItsHeaderAndEnterConverts();
    void optionsUnfoldBelowTheTemplateWithTheTablesRows();
    void eachOptionReachesTheFilesAsOnTheCommandLine();
    void theLastChoicesAreOfferedAgain();
    void listenPlaysTheCurrentChoicesAndStops();
    void listenPlaysTheWavsSamplesHoldingOneBlockAtAnyLength();
    void stopMidwayThenListenPlaysFromTheStart();
    void listenWithoutASoundDeviceSaysSo();
    void listenWithoutASoundDeviceSaysSoBeforeConverting();
    void aLongConversionShowsItsProgressAndStopWritesNothing();
    void closingDuringAConversionEndsItWritingNothing();
    void machineAutoSaysWhichMachinePlayedAndWhy_data();
    void machineAutoSaysWhichMachinePlayedAndWhy();
    void aLongTitleIsCutAtAWordAndWholeInItsTooltip();
    void theSystemOutputPlaysOrSaysWhyNot();
    void everyOptionRowIsAControlWithItsWordsAndRefusal();
    void everyMachineSettingIsAFieldOfTheMachinesThatTakeIt();
    void badInputIsRefusedBeforeAnythingRuns_data();
    void badInputIsRefusedBeforeAnythingRuns();
    void captionSitsOnTheFrameLineAndFocusShows();
    void aRemovedWorkingFolderIsNamedAndNothingIsWrittenAnywhere();
    void typingAPathClearsTheLastTunesHeader();

  private:
    TempDir settings_;
};

// The dialog keeps its choices in the user's settings: here in a folder of
// the test's own, emptied before each test. The look is the program's own.
void ConverterDialogTest::initTestCase() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, qPath(settings_.path()));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, qPath(settings_.path()));
    QApplication::setStyle(new DialogStyle);
}

void ConverterDialogTest::init() { forgetChoices(); }

// The classic template font measures 6 x 13 pixels: the dialog is 290 x 150,
// with halves rounded up, not truncated to 289 x 149.
void ConverterDialogTest::dialogUnitsRoundToTheNearestPixel() {
    const DialogUnits classic(6, 13);
    QCOMPARE(classic.toPixels(QSize(193, 92)), QSize(290, 150));
    QCOMPARE(classic.toPixels(QRect(167, 19, 13, 12)), QRect(251, 31, 20, 20));
    const DialogUnits wide(7, 15);
    QCOMPARE(wide.toPixels(QRect(52, 33, 15, 12)), QRect(91, 62, 26, 23));
}

void ConverterDialogTest::startsAsTheTemplateSays() {
    FakeWindows windows;
    ConverterDialog dialog(windows.hooks());
    showAndActivate(dialog);

    QCOMPARE(dialog.windowTitle(), QString("Corvane"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    const QSize client = dialog.units().toPixels(QSize(193, 92));
    QCOMPARE(dialog.minimumSize(), client);
    QCOMPARE(dialog.maximumSize(), client);
    QCOMPARE(dialog.size(), client);
    QVERIFY(dialog.windowIcon().availableSizes().contains(QSize(16, 16)));
    QVERIFY(dialog.windowIcon().availableSizes().contains(QSize(32, 32)));

    QCOMPARE(dialog.focusWidget(), dialog.control(1000));
    QCOMPARE(edit(dialog, 1000)->text(), QString());
    QCOMPARE(edit(dialog, 1002)->text(), QString("1"));
    QVERIFY(button(dialog, 1003)->isChecked());
    for (int id = 1004; id <= 1007; ++id) QVERIFY(!button(dialog, id)->isChecked());
    QCOMPARE(dialog.mask(), 0);
    QVERIFY(qobject_cast<QPushButton*>(dialog.control(1))->isDefault());

    // Every addressed control: kind, caption and place in dialog units.
    struct Expected {
        int id;
        const char* kind;
        const char* caption;
        QRect units;
    };
    const Expected addressed[] = {
        {1000, "QLineEdit", "", {52, 19, 112, 12}},
        {1001, "QPushButton", "...", {167, 19, 13, 12}},
        {1002, "QLineEdit", "1", {52, 33, 15, 12}},
        {1003, "QRadioButton", "1:1", {52, 48, 25, 10}},
        {1004, "QRadioButton", "1:2", {77, 48, 25, 10}},
        {1005, "QRadioButton", "1:4", {102, 48, 25, 10}},
        {1006, "QRadioButton", "1:8", {127, 48, 25, 10}},
        {1007, "QRadioButton", "1:16", {152, 48, 28, 10}},
        {1, "QPushButton", "Compute!", {136, 71, 50, 14}},
    };
    for (const Expected& e : addressed) {
        QWidget* w = dialog.control(e.id);
        QVERIFY2(w, qPrintable(QString::number(e.id)));
        QCOMPARE(w->metaObject()->className(), e.kind);
        const QString text = qobject_cast<QLineEdit*>(w)
                                 ? qobject_cast<QLineEdit*>(w)->text()
                                 : qobject_cast<QAbstractButton*>(w)->text();
        QCOMPARE(text, QString(e.caption));
        QCOMPARE(w->geometry(), dialog.units().toPixels(e.units));
    }

    // Labels keep their place; only their width may grow to fit a wider font.
    const std::pair<const char*, QRect> labels[] = {{"SID-File:", {13, 20, 27, 8}},
                                                    {"Subtune:", {13, 34, 27, 8}},
                                                    {"Resolution:", {13, 48, 35, 8}}};
    const QList<QLabel*> found = dialog.findChildren<QLabel*>();
    QCOMPARE(found.size(), 3);
    for (const auto& [caption, units] : labels) {
        QLabel* label = nullptr;
        for (QLabel* l : found)
            if (l->text() == caption) label = l;
        QVERIFY2(label, caption);
        const QRect expected = dialog.units().toPixels(units);
        QCOMPARE(label->geometry().topLeft(), expected.topLeft());
        QCOMPARE(label->height(), expected.height());
        QVERIFY2(label->width() >= label->sizeHint().width(), caption);  // text not cut off
        QVERIFY2(label->geometry().right() < dialog.control(1000)->x(), caption);
    }
    const QList<QGroupBox*> boxes = dialog.findChildren<QGroupBox*>();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0]->title(), QString("General"));
    QCOMPARE(boxes[0]->geometry(), dialog.units().toPixels(QRect(7, 7, 179, 56)));

    // The frame must not take the clicks meant for the controls inside it.
    const QPoint onFirstRadio = dialog.control(1004)->geometry().center();
    QCOMPARE(dialog.childAt(onFirstRadio), dialog.control(1004));
}

void ConverterDialogTest::keyboardVisitsTheControlsInTemplateOrder() {
    FakeWindows windows;
    ConverterDialog dialog(windows.hooks());
    showAndActivate(dialog);

    const int order[] = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1, 1000};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        QCOMPARE(QApplication::focusWidget(), dialog.control(order[i]));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(QApplication::focusWidget(), dialog.control(1000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), dialog.control(1));

    // Tab only moves the focus; an arrow key moves the choice, and the mask
    // follows it.
    QVERIFY(button(dialog, 1003)->isChecked());
    dialog.control(1003)->setFocus();
    QTest::keyClick(dialog.control(1003), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), dialog.control(1004));
    QVERIFY(button(dialog, 1004)->isChecked());
    QCOMPARE(dialog.mask(), 1);
}

void ConverterDialogTest::resolutionButtonReachesTheFile_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("mask");
    QTest::newRow("1:1") << 1003 << 0;
    QTest::newRow("1:2") << 1004 << 1;
    QTest::newRow("1:4") << 1005 << 3;
    QTest::newRow("1:8") << 1006 << 7;
    QTest::newRow("1:16") << 1007 << 15;
}

void ConverterDialogTest::resolutionButtonReachesTheFile() {
    QFETCH(int, id);
    QFETCH(int, mask);
    TempDir dir(TempDir::Enter);
    const fs::path tune = countingTune().writeTo(dir / "tune.sid");
    FakeWindows windows;
    ConverterDialog dialog(windows.hooks());
    showAndActivate(dialog);

    // Another choice first: the last click decides.
    QTest::mouseClick(dialog.control(id == 1007 ? 1003 : 1007), Qt::LeftButton);
    QTest::mouseClick(dialog.control(id), Qt::LeftButton);
    QVERIFY(button(dialog, id)->isChecked());
    edit(dialog, 1000)->setText(qPath(tune));
    QTest::mouseClick(dialog.control(1), Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(firstLine(readFile(kSongIncludeName)), "SIDRES_AND_VAL = " + std::to_string(mask));
}

void ConverterDialogTest::enterConvertsWritesAndCloses() {
    TempDir dir(TempDir::Enter);
    const fs::path tune = countingTune().writeTo(dir / "tune.sid");
    FakeWindows windows;
    ConverterDialog dialog(windows.hooks());
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    showAndActivate(dialog);

    QTest::keyClicks(QApplication::focusWidget(), qPath(tune));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    QCOMPARE(accepted.count(), 1);
    QVERIFY(!dialog.isVisible());
    QVERIFY(windows.messages.empty());  // a clean tune gives no warning box
    const std::string written = readFile(dir / kSongIncludeName);
    QCOMPARE(firstLine(written), std::string("SIDRES_AND_VAL = 0"));
    QVERIFY(written.find("channeldata2") != std::string::npos);
}

void ConverterDialogTest::escAndCloseBoxWriteNothing_data() {
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Esc") << false;
    QTest::newRow("close box") << true;
}

void ConverterDialogTest::escAndCloseBoxWriteNothing() {
    QFETCH(bool, closeBox);
    TempDir dir(TempDir::Enter);
    const fs::path tune = countingTune().writeTo(dir / "tune.sid");
    FakeWindows windows;
    ConverterDialog dialog(windows.hooks());
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    showAndActivate(dialog);
    QTest::keyClicks(QApplication::focusWidget(), qPath(tune));

    if (closeBox) {
        dialog.close();
    } else {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }

    QCOMPARE(rejected.count(), 1);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!fs::exists(dir / kSongIncludeName));
    QVERIFY(windows.messages.empty());
    QCOMPARE(windows.chooserCalls, 0);
}

void ConverterDialogTest::browseReplacesThePathAndCancelKeepsIt() {
    FakeWindows windows;
    windows.answers = {std::nullopt, QString("/music/chosen tune.sid")};
    ConverterDialog dialog(windows.hooks());
    showAndActivate(dialog);
    edit(dialog, 1000)->setText("typed.sid");

    QTest::mouseClick(dialog.control(1001), Qt::LeftButton);
    QCOMPARE(windows.chooserCalls, 1);
    QCOMPARE(edit(dialog, 1000)->text(), QString("typed.sid"));

    QTest::mouseClick(dialog.control(1001), Qt::LeftButton);
    QCOMPARE(windows.chooserCalls, 2);
    QCOMPARE(edit(dialog, 1000)->text(), QString("/music/chosen tune.sid"));
    QVERIFY(dialog.isVisible());
}

// The real open-file dialog, answered from a timer inside its own event loop.
void ConverterDialogTest::standardChooserAcceptsANameThatDoesNotExist() {
    TempDir dir;
    countingTune().writeTo(dir / "tune");
    std::ofstream(dir / "other.txt") << "not a tune";
    const DialogHooks hooks = standardDialogHooks();
    QStringList filters;
    bool answered = false;
    auto answer = [&](bool accept) {
        QTimer::singleShot(0, [&, accept] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!chooser) return;
            answered = true;
            filters = chooser->nameFilters();
            chooser->setDirectory(qPath(dir.path()));
            if (!accept) {
                chooser->reject();
                return;
            }
            // "All Files (*.*)" lists a tune whose name has no dot.
            auto* types = chooser->findChild<QComboBox*>("fileTypeCombo");
            auto* model = chooser->findChild<QFileSystemModel*>();
            if (!types || !model) return;
            types->setCurrentIndex(1);
            emit types->activated(1);
            auto listed = [&](const QString& name) {
                const QModelIndex folder = model->index(qPath(dir.path()));
                for (int row = 0; row < model->rowCount(folder); ++row)
                    if (model->fileName(model->index(row, 0, folder)) == name) return true;
                return false;
            };
            QTRY_VERIFY(listed("tune") && listed("other.txt"));

            // Typed as a user types it, then Enter.
            auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
            if (!name) return;
            name->setText("new tune.sid");
            QTest::keyClick(name, Qt::Key_Return);
        });
    };
    // Whatever the chooser does, nothing modal may outlive the test.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
    });

    answer(true);
    rescue.start(10000);
    const std::optional<QString> chosen = hooks.chooseTuneFile(nullptr);
    QVERIFY(answered);
    QCOMPARE(filters, QStringList({"SID Files (*.sid)", "All Files (*.*)"}));
    QVERIFY(chosen.has_value());
    QCOMPARE(fs::path(chosen->toStdString()), dir / "new tune.sid");

    answered = false;
    answer(false);
    rescue.start(10000);
    QVERIFY(!hooks.chooseTuneFile(nullptr).has_value());
    QVERIFY(answered);
}

void ConverterDialogTest::failureKeepsTheDialogOpenAndWritesNothing_data() {
    QTest::addColumn<QString>("tune");
    QTest::addColumn<QString>("message");
    QTest::newRow("tune missing") << "missing.sid"
                                  << "Cannot open tune file";
    QTest::newRow("play never returns") << "stuck.sid"
                                        << "did not return";
    QTest::newRow("output not writable") << "tune.sid"
                                         << "tsmsong.h";
}

void ConverterDialogTest::failureKeepsTheDialogOpenAndWritesNothing() {
    QFETCH(QString, tune);
    QFETCH(QString, message);
    TempDir dir(TempDir::Enter);
    const fs::path good = countingTune().writeTo(dir / "tune.sid");
    stuckTune().writeTo(dir / "stuck.sid");
    const bool blockOutput = tune == "tune.sid";
    if (blockOutput) {
        fs::create_directory(dir / kSongIncludeName);  // unwritable, even for root
    } else {
        std::ofstream(dir / kSongIncludeName) << "earlier";
    }
    FakeWindows windows;
    ConverterDialog dialog(windows.hooks());
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    showAndActivate(dialog);
    edit(dialog, 1000)->setText(qPath(dir / tune.toStdString()));

    QTest::mouseClick(dialog.control(1), Qt::LeftButton);

    QCOMPARE(windows.messages.size(), std::size_t(1));
    QCOMPARE(windows.messages[0].kind, MessageKind::Error);
    QVERIFY2(windows.messages[0].text.contains(message), qPrintable(windows.messages[0].text));
    QVERIFY(windows.messages[0].dialogWasOpen);
    QVERIFY(dialog.isVisible());
    QCOMPARE(accepted.count(), 0);
    if (blockOutput) {
        // The folder it could not write into, named in full.
        QVERIFY2(windows.messages[0].text.startsWith("Cannot write into the folder " +
                                                     qPath(fs::canonical(dir.path()))),
                 qPrintable(windows.messages[0].text));
        QVERIFY(fs::is_directory(dir / kSongIncludeName));
        fs::remove(dir / kSongIncludeName);
    } else {
        QCOMPARE(readFile(dir / kSongIncludeName), std::string("earlier"));
    }

    // The user corrects the input and tries again.
    edit(dialog, 1000)->setText(qPath(good));
    QTest::mouseClick(dialog.control(1), Qt::LeftButton);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(windows.messages.size(), std::size_t(1));
    QCOMPARE(firstLine(readFile(dir / kSongIncludeName)), std::string("SIDRES_AND_VAL = 0"));
}

void ConverterDialogTest::warningsAreShownInOneBoxBeforeClosing() {
    TempDir dir(TempDir::Enter);
    const fs::path tune = offModelTune().writeTo(dir / "odd.sid");
    FakeWindows windows;
    ConverterDialog dialog(windows.hooks());
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    showAndActivate(dialog);
    edit(dialog, 1000)->setText(qPath(tune));

    QTest::mouseClick(dialog.control(1), Qt::LeftButton);

    QCOMPARE(windows.messages.size(), std::size_t(1));
    const ShownMessage& box = windows.messages[0];
    QCOMPARE(box.kind, MessageKind::Warning);
    QVERIFY2(box.text.contains("undocumented"), qPrintable(box.text));
    QVERIFY2(box.text.contains("decimal mode"), qPrintable(box.text));
    // What would help, in the dialog's own controls.
    QVERIFY2(box.text.contains("; choose Machine: c64 (the full C64) under Options."),
             qPrintable(box.text));
    QVERIFY2(!box.text.contains("corvane-cli"), qPrintable(box.text));
    QVERIFY(box.dialogWasOpen);
    QVERIFY(box.outputExisted);
    QCOMPARE(accepted.count(), 1);
    QVERIFY(!dialog.isVisible());
}

// Subtune 2, resolution 1:4: the dialog's file is the command line's, byte
// for byte.
void ConverterDialogTest::aModuleWrittenSaysWhetherItFitsACartridge() {
    TempDir dir(TempDir::Enter);
    const fs::path tune = countingTune().writeTo(dir / "tune.sid");
    FakeWindows windows;
    ConverterDialog dialog(windows.hooks());
    showAndActivate(dialog);
    dialog.showOptions(true);
    dialog.findChild<QCheckBox*>("output-ttt")->setChecked(true);
    dialog.openTune(qPath(tune));
    QTest::mouseClick(dialog.control(1), Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(fs::exists("song.ttt"));
    QCOMPARE(windows.messages.size(), std::size_t(1));
    const ShownMessage& box = windows.messages[0];
    QCOMPARE(box.kind, MessageKind::Information);
    QVERIFY2(box.text.startsWith("Wrote tsmsong.h and song.ttt. The TIATracker module fits a 4 "
                                 "KiB cartridge with TIATracker's player and framework, "),
             qPrintable(box.text));
    QVERIFY2(box.text.endsWith(" bytes left for the game."), qPrintable(box.text));
    QVERIFY(box.dialogWasOpen);
}

void ConverterDialogTest::writesTheSameBytesAsTheCommandLine() {
    TempDir dir(TempDir::Enter);
    const fs::path tune = countingTune().writeTo(dir / "tune.sid");
    const std::string cliOutput = (dir / "cli.h").string();
    const char* argv[] = {"corvane-cli",  tune.c_str(), "--subtune", "2",
                          "--resolution", "1:4",        "-o",        cliOutput.c_str()};
    std::ostringstream out, err;
    QCOMPARE(runCli(static_cast<int>(std::size(argv)), argv, out, err), 0);

    FakeWindows windows;
    ConverterDialog dialog(windows.hooks());
    showAndActivate(dialog);
    edit(dialog, 1000)->setText(qPath(tune));
    edit(dialog, 1002)->setText("2");
    QTest::mouseClick(dialog.control(1005), Qt::LeftButton);
    QTest::mouseClick(dialog.control(1), Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const std::string fromDialog = readFile(dir / kSongIncludeName);
    QVERIFY(!fromDialog.empty());
    QVERIFY(fromDialog == readFile(cliOutput));
    // And the subtune did matter: subtune 1 gives other tables.
    const char* firstSubtune[] = {"corvane-cli", tune.c_str(), "--resolution",
                                  "1:4",         "-o",         cliOutput.c_str()};
    QCOMPARE(runCli(static_cast<int>(std::size(firstSubtune)), firstSubtune, out, err), 0);
    QVERIFY(fromDialog != readFile(cliOutput));
}

void ConverterDialogTest::pickingATuneShowsItsHeaderAndEnterConverts_data() {
    QTest::addColumn<bool>("fromCommandLine");
    QTest::newRow("picked with ...") << false;
    QTest::newRow("named on the command line") << true;
}

// What the header says about the tune appears under the group box, and the
// focus waits in the subtune box, so Enter converts the song typed there.
void ConverterDialogTest::pickingATuneShowsItsHeaderAndEnterConverts() {
    QFETCH(bool, fromCommandLine);
    TempDir dir(TempDir::Enter);
    const fs::path tune = describedTune().writeTo(dir / "harbour.sid");
    FakeWindows windows;
    windows.answers = {qPath(tune)};
    ConverterDialog dialog(windows.hooks());
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    showAndActivate(dialog);

    if (fromCommandLine) {
        dialog.openTune(qPath(tune));
    } else {
        QTest::mouseClick(dialog.control(1001), Qt::LeftButton);
    }

    QCOMPARE(edit(dialog, 1000)->text(), qPath(tune));
    auto* info = option<QLabel>(dialog, "tuneInfo");
    QVERIFY(info && info->isVisible());
    const QString all = info->toolTip();
    for (const char* part :
         {"Harbour Lights", "by A. Musician", "2026 Corvane Tests", "3 songs (start song 2)"}) {
        QVERIFY2(all.contains(part), qPrintable(all));
    }
    // Under the group box, left of "Compute!", inside the template's area.
    const QRect general = dialog.units().toPixels(QRect(7, 7, 179, 56));
    QVERIFY(info->geometry().top() > general.bottom());
    QVERIFY(info->geometry().right() < dialog.control(1)->x());
    QVERIFY(info->geometry().bottom() < dialog.height());
    QCOMPARE(QApplication::focusWidget(), dialog.control(1002));

    QTest::keyClicks(QApplication::focusWidget(), "3");  // replaces the selected "1"
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(accepted.count(), 1);
    QVERIFY(readFile(dir / kSongIncludeName) ==
            cliBytes(tune, {"--subtune", "3"}, "-o", dir / "cli.h"));
}

// Folded, the dialog is the template; unfolded, the Options lie below it,
// every list and box made from its table's rows, and Tab goes through them
// after "Compute!".
void ConverterDialogTest::optionsUnfoldBelowTheTemplateWithTheTablesRows() {
    FakeWindows windows;
    ConverterDialog dialog(windows.hooks());
    showAndActivate(dialog);
    const QSize templateSize = dialog.units().toPixels(QSize(193, 92));
    QCOMPARE(dialog.size(), templateSize);
    QVERIFY(!dialog.optionsShown());
    QVERIFY(!dialog.findChild<QComboBox*>("arrangement"));
    QVERIFY(dialog.findChild<QToolButton*>("options")->geometry().bottom() < templateSize.height());

    QTest::mouseClick(dialog.findChild<QToolButton*>("options"), Qt::LeftButton);
    QVERIFY(dialog.optionsShown());
    auto* group = option<QGroupBox>(dialog, "optionsGroup");
    QVERIFY(group->y() >= templateSize.height());
    QCOMPARE(dialog.width(), templateSize.width());
    QCOMPARE(dialog.height(), dialog.maximumHeight());
    QVERIFY(dialog.height() > group->geometry().bottom());
    QCOMPARE(dialog.control(1)->geometry(), dialog.units().toPixels(QRect(136, 71, 50, 14)));

    const auto expectRows = [&](const char* list, const auto& rows) {
        QComboBox* box = option<QComboBox>(dialog, list);
        int at = 0;
        for (const auto& entry : rows) {
            QCOMPARE(box->itemText(at), fromView(rowOf(entry).name));
            QCOMPARE(box->itemData(at, Qt::ToolTipRole).toString(),
                     fromView(rowOf(entry).description));
            ++at;
        }
        QCOMPARE(box->count(), at);
        QCOMPARE(box->currentIndex(), 0);
        QCOMPARE(box->toolTip(), fromView(rowOf(*std::begin(rows)).description));
    };
    expectRows("arrangement", kArrangements);
    expectRows("tempo", kTempos);
    expectRows("machine", machineChoices());
    const QList<QCheckBox*> ticks = group->findChildren<QCheckBox*>();
    QCOMPARE(ticks.size(), qsizetype(furtherOutputs().size()));
    for (const OutputChoice& row : furtherOutputs()) {
        auto* tick = group->findChild<QCheckBox*>("output-" + fromView(row.name));
        QVERIFY(tick && !tick->isChecked());
        QCOMPARE(tick->text(), fromView(row.batchFile));
        QVERIFY(tick->toolTip().contains(fromView(row.description)));
    }
    // ROM images mean something only to the full C64.
    QVERIFY(!option<QLineEdit>(dialog, "kernal")->isEnabled());
    choose(dialog, "machine", "c64");
    QVERIFY(option<QLineEdit>(dialog, "kernal")->isEnabled());

    dialog.control(1)->setFocus();
    QTest::keyClick(dialog.control(1), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), dialog.findChild<QWidget*>("arrangement"));
    dialog.control(1000)->setFocus();
    QTest::keyClick(dialog.control(1000), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), dialog.findChild<QWidget*>("listen"));  // Stop is off

    QTest::mouseClick(dialog.findChild<QToolButton*>("options"), Qt::LeftButton);
    QVERIFY(!dialog.optionsShown());
    QCOMPARE(dialog.size(), templateSize);
    dialog.control(1)->setFocus();
    QTest::keyClick(dialog.control(1), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), dialog.control(1000));
}

// Each choice under Options reaches the files: what the dialog writes is what
// corvane-cli writes with the same option, and not what it writes without.
void ConverterDialogTest::eachOptionReachesTheFilesAsOnTheCommandLine() {
    const struct {
        const char* what;
        std::function<void(const ConverterDialog&)> choose;
        std::vector<std::string> cli;  // the same choice on the command line
        std::string option;            // the command line's option for the file
        std::string file;              // the file compared, in the current folder
        bool exampleTune = false;      // the example tune instead of the singing one
    } cases[] = {
        {"arrangement audible",
         [](auto& d) { choose(d, "arrangement", "audible"); },
         {"--arrange", "audible"},
         "-o",
         kSongIncludeName},
        {"transposition +7",
         [](auto& d) { type(d, "transposition", "+7"); },
         {"--transpose", "7"},
         "-o",
         kSongIncludeName},
        {"transposition -2.5",
         [](auto& d) { type(d, "transposition", "-2.5"); },
         {"--transpose", "-2.5"},
         "-o",
         kSongIncludeName},
        {"transposition auto",
         [](auto& d) { type(d, "transposition", "auto"); },
         {"--transpose", "auto"},
         "-o",
         kSongIncludeName,
         true},
        {"tempo tune",
         [](auto& d) { choose(d, "tempo", "tune"); },
         {"--tempo", "tune"},
         "-o",
         kSongIncludeName},
        {"machine c64",
         [](auto& d) { choose(d, "machine", "c64"); },
         {"--machine", "c64"},
         "-o",
         kSongIncludeName},
        {"module length 60 seconds",
         [](auto& d) {
             d.template findChild<QCheckBox*>("output-ttt")->setChecked(true);
             type(d, "length", "60");
         },
         {"--length", "60"},
         "--ttt",
         "song.ttt"},
    };
    const auto dialogWrites = [](const fs::path& tune,
                                 const std::function<void(const ConverterDialog&)>& chooseIt) {
        forgetChoices();
        FakeWindows windows;
        ConverterDialog dialog(windows.hooks());
        showAndActivate(dialog);
        dialog.showOptions(true);
        if (chooseIt) chooseIt(dialog);
        dialog.openTune(qPath(tune));
        QTest::mouseClick(dialog.control(1), Qt::LeftButton);
        for (const ShownMessage& shown : windows.messages) {
            if (shown.kind == MessageKind::Error) qWarning("%s", qPrintable(shown.text));
        }
        return dialog.result() == QDialog::Accepted;
    };

    TempDir dir(TempDir::Enter);
    const fs::path tune = singingTune().writeTo(dir / "singing.sid");
    QVERIFY(dialogWrites(tune, nullptr));
    const std::string plain = readFile(kSongIncludeName);
    for (const auto& c : cases) {
        const fs::path from = c.exampleTune ? fs::path(CORVANE_EXAMPLE_TUNE) : tune;
        QVERIFY2(dialogWrites(from, c.choose), c.what);
        const std::string written = readFile(c.file);
        QVERIFY2(written == cliBytes(from, c.cli, c.option, dir / "cli.out"), c.what);
        QVERIFY2(written != cliBytes(from, {}, c.option, dir / "cli.out"), c.what);
    }

    // Each further output ticked: its file beside tsmsong.h under its
    // collection name, as the command line makes it; unticked, none.
    for (const OutputChoice& row : furtherOutputs()) {
        const std::string file(row.batchFile);
        for (const OutputChoice& other : furtherOutputs()) fs::remove(std::string(other.batchFile));
        const QString tick = "output-" + fromView(row.name);
        QVERIFY(dialogWrites(tune, [&](const ConverterDialog& d) {
            d.findChild<QCheckBox*>(tick)->setChecked(true);
        }));
        QVERIFY2(
            readFile(file) == cliBytes(tune, {}, "--" + std::string(row.name), dir / "cli.out"),
            file.c_str());
        QVERIFY(readFile(kSongIncludeName) == plain);
        for (const OutputChoice& other : furtherOutputs()) {
            QCOMPARE(fs::exists(std::string(other.batchFile)), &other == &row);
        }
    }
}

// The choices made under Options come back at the next start, with the
// dialog still opening folded, as the template draws it.
void ConverterDialogTest::theLastChoicesAreOfferedAgain() {
    DialogChoices made;
    {
        FakeWindows windows;
        windows.romAnswer = QString("/roms/kernal.rom");
        ConverterDialog dialog(windows.hooks());
        showAndActivate(dialog);
        QCOMPARE(dialog.choices(), defaultChoices());
        dialog.showOptions(true);
        choose(dialog, "arrangement", "audible");
        type(dialog, "transposition", "-2.5");
        type(dialog, "length", "loop");
        choose(dialog, "tempo", "tune");
        choose(dialog, "machine", "c64");
        QTest::mouseClick(option<QPushButton>(dialog, "kernalBrowse"), Qt::LeftButton);
        type(dialog, "chargen", "/roms/chargen.rom");
        option<QCheckBox>(dialog, "output-wav")->setChecked(true);
        option<QCheckBox>(dialog, "output-csv")->setChecked(true);
        dialog.close();
        made = dialog.choices();
    }
    QCOMPARE(made.arrangement, QString("audible"));
    QCOMPARE(made.transposition, QString("-2.5"));
    QCOMPARE(made.length, QString("loop"));
    QCOMPARE(made.tempo, QString("tune"));
    QCOMPARE(made.machine, QString("c64"));
    QCOMPARE(made.kernal, QString("/roms/kernal.rom"));
    QCOMPARE(made.basic, QString());
    QCOMPARE(made.chargen, QString("/roms/chargen.rom"));
    QCOMPARE(made.outputs, QStringList({"csv", "wav"}));  // the table's order

    FakeWindows windows;
    ConverterDialog again(windows.hooks());
    showAndActivate(again);
    QCOMPARE(again.choices(), made);
    QCOMPARE(again.size(), again.units().toPixels(QSize(193, 92)));
    again.showOptions(true);
    QCOMPARE(option<QComboBox>(again, "arrangement")->currentText(), QString("audible"));
    QCOMPARE(option<QLineEdit>(again, "transposition")->text(), QString("-2.5"));
    QCOMPARE(option<QLineEdit>(again, "length")->text(), QString("loop"));
    QCOMPARE(option<QComboBox>(again, "machine")->currentText(), QString("c64"));
    QCOMPARE(option<QComboBox>(again, "tempo")->currentText(), QString("tune"));
    QCOMPARE(option<QLineEdit>(again, "kernal")->text(), QString("/roms/kernal.rom"));
    QVERIFY(option<QCheckBox>(again, "output-wav")->isChecked());
    QVERIFY(!option<QCheckBox>(again, "output-rom")->isChecked());

    // A remembered name no table row has any more reads as the default.
    QSettings(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication))
        .setValue("options/machine", "vic20");
    ConverterDialog third(windows.hooks());
    QCOMPARE(third.choices().machine, defaultChoices().machine);
}

// Listen plays the song of the current choices from memory, writes nothing,
// and plays the new song after a change; Stop ends it, and so does the song.
void ConverterDialogTest::listenPlaysTheCurrentChoicesAndStops() {
    TempDir dir(TempDir::Enter);
    const fs::path tune = singingTune().writeTo(dir / "singing.sid");
    FakeWindows windows;
    ConverterDialog dialog(windows.hooks());
    showWithOptions(dialog, tune);
    auto* listen = option<QPushButton>(dialog, "listen");
    auto* stop = option<QPushButton>(dialog, "stop");
    QVERIFY(!stop->isEnabled());

    QTest::mouseClick(listen, Qt::LeftButton);
    QVERIFY(windows.messages.empty());
    QCOMPARE(windows.speaker.plays, 1);
    QVERIFY(dialog.listening());
    QVERIFY(stop->isEnabled());
    // The preview's samples: the WAV output's, without its header.
    const QByteArray rotate = windows.speaker.hear();
    QCOMPARE(std::size_t(rotate.size()), previewFrameCount(0) * kPreviewChannels * 2);
    const std::string wav = cliBytes(tune, {}, "--wav", dir / "preview.wav");
    QVERIFY(wav.size() > std::size_t(rotate.size()));
    QVERIFY(wav.compare(wav.size() - std::size_t(rotate.size()), std::string::npos,
                        rotate.toStdString()) == 0);
    fs::remove(dir / "preview.wav");

    const int stopsWhilePlaying = windows.speaker.stops;
    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(!dialog.listening());
    QVERIFY(!stop->isEnabled());
    QCOMPARE(windows.speaker.stops, stopsWhilePlaying + 1);

    // Another arrangement, Listen again: another song plays.
    choose(dialog, "arrangement", "audible");
    QTest::mouseClick(listen, Qt::LeftButton);
    QCOMPARE(windows.speaker.plays, 2);
    QVERIFY(windows.speaker.hear() != rotate);
    QVERIFY(dialog.listening());
    windows.speaker.playsToTheEnd();
    QVERIFY(!dialog.listening());
    QVERIFY(!stop->isEnabled());

    // A higher key, Listen while it plays: the new song replaces the old.
    choose(dialog, "arrangement", "rotate");
    type(dialog, "transposition", "12");
    QTest::mouseClick(listen, Qt::LeftButton);
    QTest::mouseClick(listen, Qt::LeftButton);
    QCOMPARE(windows.speaker.plays, 4);
    QVERIFY(windows.speaker.hear() != rotate);
    QVERIFY(dialog.listening());

    // Listening writes nothing; closing the dialog stops the song.
    QVERIFY(!fs::exists(dir / kSongIncludeName));
    const int stopsBefore = windows.speaker.stops;
    QTest::keyClick(listen, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.listening());
    QVERIFY(windows.speaker.stops > stopsBefore);
    QVERIFY(!fs::exists(dir / kSongIncludeName));
}

// Listen at 1:1 and at 1:16 plays what the WAV output holds, sample for
// sample, as the device pulls it; the song sixteen times as long holds no
// more while it plays (one block and the chip's levels for the next), never
// the 84 MB of the whole.
void ConverterDialogTest::listenPlaysTheWavsSamplesHoldingOneBlockAtAnyLength() {
    TempDir dir(TempDir::Enter);
    const fs::path tune = singingTune().writeTo(dir / "singing.sid");
    FakeWindows windows;
    ConverterDialog dialog(windows.hooks());
    showWithOptions(dialog, tune);
    struct Length {
        int id;
        const char* resolution;
        ResolutionMask mask;
    };
    const Length lengths[] = {{kResolution1Id, "1:1", 0}, {kResolution16Id, "1:16", 15}};
    std::size_t mostHeld[2] = {};
    for (std::size_t i = 0; i < 2; ++i) {
        const Length& length = lengths[i];
        const fs::path wavPath = dir / "preview.wav";
        QVERIFY(cliWrites(tune, {"--resolution", length.resolution}, "--wav", wavPath));
        QTest::mouseClick(dialog.control(length.id), Qt::LeftButton);
        QTest::mouseClick(option<QPushButton>(dialog, "listen"), Qt::LeftButton);
        QVERIFY(dialog.listening());
        const qint64 songBytes = qint64(previewFrameCount(length.mask) * kPreviewChannels * 2);
        QCOMPARE(windows.speaker.playing->bytesAvailable(), songBytes);

        // Heard a megabyte at a time beside the file's samples after its header.
        std::ifstream wav(wavPath, std::ios::binary);
        wav.seekg(44);
        windows.speaker.mostHeld = 0;
        std::string expected(std::size_t(FakeSpeaker::kPeriodBytes) * 256, '\0');
        qint64 heard = 0;
        bool same = true;
        for (QByteArray part; !(part = windows.speaker.hear(qint64(expected.size()))).isEmpty();) {
            wav.read(expected.data(), part.size());
            same = same && wav.gcount() == part.size() &&
                   std::memcmp(expected.data(), part.constData(), std::size_t(part.size())) == 0;
            heard += part.size();
        }
        QVERIFY2(same, length.resolution);
        QCOMPARE(heard, songBytes);
        QVERIFY(wav.peek() == std::ifstream::traits_type::eof());
        QVERIFY(windows.speaker.playing->atEnd());
        mostHeld[i] = windows.speaker.mostHeld;
        windows.speaker.playsToTheEnd();
        QVERIFY(!dialog.listening());
        wav.close();
        fs::remove(wavPath);
    }
    QCOMPARE(mostHeld[1], mostHeld[0]);
    QVERIFY2(mostHeld[0] < 256 * 1024, qPrintable(QString::number(mostHeld[0])));
}

// Stopped two seconds in, the song plays again from its first sample, and
// then whole, as the WAV output holds it.
void ConverterDialogTest::stopMidwayThenListenPlaysFromTheStart() {
    TempDir dir(TempDir::Enter);
    const fs::path tune = singingTune().writeTo(dir / "singing.sid");
    const std::string wav = cliBytes(tune, {}, "--wav", dir / "preview.wav");
    QVERIFY(wav.size() > 44);
    const QByteArray samples = QByteArray::fromStdString(wav.substr(44));
    FakeWindows windows;
    ConverterDialog dialog(windows.hooks());
    showWithOptions(dialog, tune);
    auto* listen = option<QPushButton>(dialog, "listen");

    QTest::mouseClick(listen, Qt::LeftButton);
    const QByteArray start = windows.speaker.hear(2 * kPreviewSampleRate * kPreviewChannels * 2);
    QCOMPARE(start.size(), 2 * kPreviewSampleRate * kPreviewChannels * 2);
    QVERIFY(samples.startsWith(start));
    const int stopsBefore = windows.speaker.stops;
    QTest::mouseClick(option<QPushButton>(dialog, "stop"), Qt::LeftButton);
    QCOMPARE(windows.speaker.stops, stopsBefore + 1);
    QVERIFY(!dialog.listening());

    QTest::mouseClick(listen, Qt::LeftButton);
    QCOMPARE(windows.speaker.plays, 2);
    QVERIFY(dialog.listening());
    QVERIFY(windows.speaker.hear() == samples);
    windows.speaker.playsToTheEnd();
    QVERIFY(!dialog.listening());
}

void ConverterDialogTest::listenWithoutASoundDeviceSaysSo() {
    TempDir dir(TempDir::Enter);
    const fs::path tune = countingTune().writeTo(dir / "tune.sid");
    FakeWindows windows;
    windows.speaker.refusal = "there is no audio output on this computer to listen with";
    ConverterDialog dialog(windows.hooks());
    showWithOptions(dialog, tune);

    QTest::mouseClick(option<QPushButton>(dialog, "listen"), Qt::LeftButton);

    QCOMPARE(windows.messages.size(), std::size_t(1));
    QCOMPARE(windows.messages[0].kind, MessageKind::Error);
    QCOMPARE(windows.messages[0].text,
             QString("Cannot listen: There is no audio output on this computer to listen with."));
    QVERIFY(!dialog.listening());
    QVERIFY(!option<QPushButton>(dialog, "stop")->isEnabled());
    QVERIFY(dialog.isVisible());
    // Compute! still writes the file.
    QTest::mouseClick(dialog.control(1), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(fs::exists(dir / kSongIncludeName));
}

// Listen asks for the sound device first: a tune whose play routine never
// returns would take its whole budget to fail, and it is never run.
void ConverterDialogTest::listenWithoutASoundDeviceSaysSoBeforeConverting() {
    TempDir dir(TempDir::Enter);
    const fs::path tune = stuckTune().writeTo(dir / "stuck.sid");
    FakeWindows windows;
    windows.speaker.refusal = "there is no audio output on this computer to listen with";
    ConverterDialog dialog(windows.hooks());
    showWithOptions(dialog, tune);

    QTest::mouseClick(option<QPushButton>(dialog, "listen"), Qt::LeftButton);

    QCOMPARE(windows.messages.size(), std::size_t(1));
    QCOMPARE(windows.messages[0].text,
             QString("Cannot listen: There is no audio output on this computer to listen with."));
    QCOMPARE(windows.speaker.plays, 0);
    // No conversion started: its progress bar was never made.
    QVERIFY(!dialog.findChild<QProgressBar*>("progress"));
}

// While a conversion runs the dialog goes on painting and answering: a busy
// cursor, a progress bar that moves, and Stop, which ends the run with
// nothing written and the dialog open for another try.
void ConverterDialogTest::aLongConversionShowsItsProgressAndStopWritesNothing() {
    TempDir dir(TempDir::Enter);
    const fs::path tune = slowTune().writeTo(dir / "slow.sid");
    FakeWindows windows;
    ConverterDialog dialog(windows.hooks());
    showWithOptions(dialog, tune);
    // A module of ten minutes: 30,000 play calls, seconds of work.
    option<QCheckBox>(dialog, "output-ttt")->setChecked(true);
    type(dialog, "length", "600");

    std::vector<int> seen;
    bool busyCursor = false;
    bool computeDisabled = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &dialog, [&] {
        auto* bar = dialog.findChild<QProgressBar*>("progress");
        if (!bar || !bar->isVisible()) return;
        busyCursor = QGuiApplication::overrideCursor() &&
                     QGuiApplication::overrideCursor()->shape() == Qt::BusyCursor;
        computeDisabled = !dialog.control(1)->isEnabled();
        if (bar->maximum() > 0 && (seen.empty() || bar->value() != seen.back())) {
            seen.push_back(bar->value());
        }
        // Three readings, each further on: it moves.
        if (seen.size() == 3) {
            QTest::mouseClick(dialog.findChild<QPushButton*>("stopConversion"), Qt::LeftButton);
        }
    });
    watch.start(20);
    QTest::mouseClick(dialog.control(1), Qt::LeftButton);  // returns once the run has ended
    watch.stop();

    QCOMPARE(seen.size(), std::size_t(3));
    QVERIFY(seen[0] < seen[1] && seen[1] < seen[2]);
    QVERIFY(seen[2] < 30'000);  // stopped before its end
    QVERIFY(busyCursor);
    QVERIFY(computeDisabled);
    QVERIFY(!dialog.converting());
    QVERIFY(!dialog.findChild<QProgressBar*>("progress")->isVisible());
    QVERIFY(option<QLabel>(dialog, "tuneInfo")->isVisible());
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(dialog.control(1)->isEnabled());
    QVERIFY(dialog.isVisible());
    QVERIFY(windows.messages.empty());
    // Only the tune is in the folder.
    QCOMPARE(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Esc during a conversion closes the dialog at once and writes nothing.
void ConverterDialogTest::closingDuringAConversionEndsItWritingNothing() {
    TempDir dir(TempDir::Enter);
    const fs::path tune = slowTune().writeTo(dir / "slow.sid");
    FakeWindows windows;
    ConverterDialog dialog(windows.hooks());
    showWithOptions(dialog, tune);
    type(dialog, "length", "600");
    // Closed once the conversion is seen running, however long a busy
    // machine takes to start it.
    bool closed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &dialog, [&] {
        if (closed || !dialog.converting()) return;
        closed = true;
        dialog.reject();
    });
    watch.start(10);
    QTest::mouseClick(dialog.control(1), Qt::LeftButton);
    watch.stop();
    QVERIFY(closed);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(windows.messages.empty());
    QVERIFY(!fs::exists(dir / kSongIncludeName));
}

void ConverterDialogTest::machineAutoSaysWhichMachinePlayedAndWhy_data() {
    QTest::addColumn<bool>("decimal");
    QTest::addColumn<QString>("said");
    QTest::newRow("a plain tune") << false
                                  << "Wrote tsmsong.h on the minimal machine: nothing the tune "
                                     "did needs the full C64.";
    QTest::newRow("decimal mode")
        << true << "Wrote tsmsong.h on the full C64: the tune computes in decimal mode.";
}

// Machine: auto writes what corvane-cli --machine auto writes, and says
// which machine played the tune.
void ConverterDialogTest::machineAutoSaysWhichMachinePlayedAndWhy() {
    QFETCH(bool, decimal);
    QFETCH(QString, said);
    TempDir dir(TempDir::Enter);
    PsidBuilder sung = singingTune();
    if (!decimal) {
        // The same voice counted in binary: inside the minimal machine's model.
        std::replace(sung.code.begin() + 16, sung.code.end(), std::uint8_t{0xF8},
                     std::uint8_t{0xEA});
        std::replace(sung.code.begin() + 16, sung.code.end(), std::uint8_t{0xD8},
                     std::uint8_t{0xEA});
    }
    const fs::path tune = sung.writeTo(dir / "tune.sid");
    FakeWindows windows;
    ConverterDialog dialog(windows.hooks());
    showWithOptions(dialog, tune);
    choose(dialog, "machine", "auto");
    QTest::mouseClick(dialog.control(1), Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(windows.messages.size(), std::size_t(1));
    QCOMPARE(windows.messages[0].kind, MessageKind::Information);
    QCOMPARE(windows.messages[0].text, said);
    QVERIFY(readFile(dir / kSongIncludeName) ==
            cliBytes(tune, {"--machine", "auto"}, "-o", dir / "cli.h"));
}

// The tune's lines are cut at a word where they are too long for the room
// beside "Compute!"; the tooltip has them whole.
void ConverterDialogTest::aLongTitleIsCutAtAWordAndWholeInItsTooltip() {
    TempDir dir(TempDir::Enter);
    PsidBuilder described = describedTune();
    described.title = "Harbour Lights on the Grey Sea";
    described.author = "Annabel Musician-Longname";
    described.released = "2026 Corvane Test Recordings";
    const fs::path tune = described.writeTo(dir / "long.sid");
    FakeWindows windows;
    ConverterDialog dialog(windows.hooks());
    showAndActivate(dialog);
    dialog.openTune(qPath(tune));

    auto* info = option<QLabel>(dialog, "tuneInfo");
    const QString first = "Harbour Lights on the Grey Sea by Annabel Musician-Longname";
    const QString second = "3 songs (start song 2), 2026 Corvane Test Recordings";
    QCOMPARE(info->toolTip(), first + "\n" + second);
    const QStringList shown = info->text().split('\n');
    QCOMPARE(shown.size(), 2);
    const QStringList whole = {first, second};
    for (int i = 0; i < 2; ++i) {
        QVERIFY2(shown[i].endsWith(QChar(0x2026)), qPrintable(shown[i]));
        const QString kept = shown[i].chopped(1);
        QVERIFY2(!kept.isEmpty() && whole[i].startsWith(kept), qPrintable(shown[i]));
        // What follows the cut in the whole line is a space: a word ends there.
        const QChar next = whole[i].at(kept.size());
        QVERIFY2(next == ' ' || next == ',', qPrintable(shown[i]));
        QVERIFY(info->fontMetrics().horizontalAdvance(shown[i]) <= info->width());
    }
}

// The real output: on a computer with sound it plays, on one without (as a
// build server) it says why, and neither way does it crash.
void ConverterDialogTest::theSystemOutputPlaysOrSaysWhyNot() {
    std::unique_ptr<AudioOutput> output = standardDialogHooks().makeAudioOutput();
    auto silence = std::make_unique<QBuffer>();
    silence->setData(QByteArray(kPreviewSampleRate / 10 * kPreviewChannels * 2, '\0'));
    silence->open(QIODevice::ReadOnly);
    const Status played = output->play(std::move(silence), [] {});
    if (!played)
        QVERIFY2(played.message().find("audio output") != std::string::npos,
                 played.message().c_str());
    output->stop();
    output->stop();
}

// Each row of the options table the dialog offers is an Options control
// captioned with the row's label: a list of the row's names, or a field
// whose tooltip gives the row's range, refusing what the row does not take
// in the row's words. The loop reads the table: a new row is checked
// without a line here.
void ConverterDialogTest::everyOptionRowIsAControlWithItsWordsAndRefusal() {
    TempDir dir(TempDir::Enter);
    countingTune().writeTo(dir / "tune.sid");
    int offered = 0;
    for (const OptionRow& row : optionRows()) {
        if (row.dialog.order == 0) continue;
        ++offered;
        const std::string object(row.dialog.object);
        forgetChoices();
        FakeWindows windows;
        ConverterDialog dialog(windows.hooks());
        showAndActivate(dialog);
        dialog.showOptions(true);
        QWidget* control = option<QWidget>(dialog, object.c_str());
        QVERIFY2(control, object.c_str());
        QLabel* caption = nullptr;
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            if (label->buddy() == control) caption = label;
        }
        QVERIFY2(caption, object.c_str());
        QCOMPARE(caption->text(), fromView(row.label) + ":");
        if (row.names != nullptr) {
            auto* list = qobject_cast<QComboBox*>(control);
            QVERIFY2(list, object.c_str());
            const std::vector<NamedChoice> names = row.names();
            QCOMPARE(list->count(), static_cast<int>(names.size()));
            for (std::size_t i = 0; i < names.size(); ++i) {
                QCOMPARE(list->itemData(static_cast<int>(i)).toString(), fromView(names[i].name));
            }
            QCOMPARE(list->currentData().toString(), QString::fromStdString(defaultOf(row)));
            continue;
        }
        QVERIFY2(qobject_cast<QLineEdit*>(control), object.c_str());
        const QString tip = control->toolTip();
        QCOMPARE(tip, QString::fromStdString(row.tip()));
        for (const std::string& word : row.accepted(Offer::Dialog)) {
            for (std::size_t i = 0; i < word.size(); ++i) {
                if (!std::isdigit(static_cast<unsigned char>(word[i]))) continue;
                std::size_t end = i;
                while (end < word.size() && std::isdigit(static_cast<unsigned char>(word[end])))
                    ++end;
                QVERIFY2(tip.contains(QString::fromStdString(word.substr(i, end - i))),
                         qPrintable(tip + " lacks the range of " + QString::fromStdString(word)));
                i = end;
            }
        }
        type(dialog, object.c_str(), "no-such");
        edit(dialog, 1000)->setText(qPath(dir / "tune.sid"));
        QTest::mouseClick(dialog.findChild<QPushButton*>("control1"), Qt::LeftButton);
        QCOMPARE(windows.messages.size(), std::size_t(1));
        QVERIFY2(windows.messages[0].text.contains(
                     QString::fromStdString(dialogRefusal(row, "no-such"))),
                 qPrintable(windows.messages[0].text));
        QVERIFY(dialog.isVisible());
        QVERIFY(!fs::exists(dir / kSongIncludeName));
    }
    QVERIFY(offered > 0);
}

// Each setting a machine takes (the full C64's ROM images) is a field with
// the row's caption and tooltip, open only while a machine that takes it is
// chosen.
void ConverterDialogTest::everyMachineSettingIsAFieldOfTheMachinesThatTakeIt() {
    FakeWindows windows;
    ConverterDialog dialog(windows.hooks());
    showAndActivate(dialog);
    dialog.showOptions(true);
    QVERIFY(!machineSettings().empty());
    for (const MachineSetting* setting : machineSettings()) {
        const std::string name(setting->name);
        auto* field = option<QLineEdit>(dialog, name.c_str());
        QVERIFY2(field, name.c_str());
        QCOMPARE(field->toolTip(), QString::fromStdString(setting->tip()));
        QLabel* caption = nullptr;
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            if (label->buddy() == field) caption = label;
        }
        QVERIFY2(caption, name.c_str());
        QCOMPARE(caption->text(), fromView(setting->label) + ":");
        for (const MachineChoice& machine : machineChoices()) {
            choose(dialog, "machine", std::string(machine.name).c_str());
            QCOMPARE(field->isEnabledTo(&dialog), machine.takes(*setting));
        }
    }
}

void ConverterDialogTest::badInputIsRefusedBeforeAnythingRuns_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("subtune");
    QTest::addColumn<QString>("transposition");
    QTest::addColumn<QString>("kernal");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("message");
    const QString whole = "\" is not a song number from 1 to 256.";
    const struct {
        const char* row;
        const char* path;
        const char* subtune;
        const char* transposition;
        const char* kernal;
        const char* length;
        QString message;
    } cases[] = {
        {"subtune x7y", "tune.sid", "x7y", "0", "", "", "Subtune \"x7y" + whole},
        {"subtune 0", "tune.sid", "0", "0", "", "", "Subtune \"0" + whole},
        {"subtune 257", "tune.sid", "257", "0", "", "", "Subtune \"257" + whole},
        {"subtune all", "tune.sid", "all", "0", "", "", "Subtune \"all" + whole},
        {"subtune empty", "tune.sid", "", "0", "", "", "Subtune \"" + whole},
        {"subtune 2nd", "tune.sid", "2nd", "0", "", "", "Subtune \"2nd" + whole},
        {"subtune -1", "tune.sid", "-1", "0", "", "", "Subtune \"-1" + whole},
        {"no tune file", "", "1", "0", "", "", "Choose a tune file first."},
        {"transposition 25", "tune.sid", "1", "25", "", "",
         "Transposition \"25\" is neither a number of semitones from -24 to 24 nor auto."},
        {"module length 700", "tune.sid", "1", "0", "", "700",
         "Module length \"700\" is neither seconds from 1 to 600 nor loop."},
        {"KERNAL image too short", "tune.sid", "1", "0", "short.rom", "", "8,192"},
    };
    for (const auto& c : cases) {
        QTest::newRow(c.row) << QString(c.path) << QString(c.subtune) << QString(c.transposition)
                             << QString(c.kernal) << QString(c.length) << c.message;
    }
}

// Refused with one message naming what is wrong, the dialog open, nothing
// written and nothing played.
void ConverterDialogTest::badInputIsRefusedBeforeAnythingRuns() {
    QFETCH(QString, path);
    QFETCH(QString, subtune);
    QFETCH(QString, transposition);
    QFETCH(QString, kernal);
    QFETCH(QString, length);
    QFETCH(QString, message);
    TempDir dir(TempDir::Enter);
    countingTune().writeTo(dir / "tune.sid");
    std::ofstream(dir / "short.rom") << "too short for a KERNAL";
    FakeWindows windows;
    ConverterDialog dialog(windows.hooks());
    showAndActivate(dialog);
    dialog.showOptions(true);
    type(dialog, "transposition", transposition);
    type(dialog, "length", length);
    if (!kernal.isEmpty()) {
        choose(dialog, "machine", "c64");
        type(dialog, "kernal", qPath(dir / kernal.toStdString()));
    }
    edit(dialog, 1000)->setText(path.isEmpty() ? QString() : qPath(dir / path.toStdString()));
    edit(dialog, 1002)->setText(subtune);

    for (const char* press : {"control1", "listen"}) {
        windows.messages.clear();
        QTest::mouseClick(dialog.findChild<QPushButton*>(press), Qt::LeftButton);
        QCOMPARE(windows.messages.size(), std::size_t(1));
        QCOMPARE(windows.messages[0].kind, MessageKind::Error);
        QVERIFY2(windows.messages[0].text.contains(message), qPrintable(windows.messages[0].text));
        QVERIFY(dialog.isVisible());
    }
    QCOMPARE(windows.speaker.plays, 0);
    QVERIFY(!fs::exists(dir / kSongIncludeName));
}

// The group box's caption breaks its frame line halfway up the text, and a
// push button with the focus shows a frame that one without it lacks.
void ConverterDialogTest::captionSitsOnTheFrameLineAndFocusShows() {
    FakeWindows windows;
    ConverterDialog dialog(windows.hooks());
    showAndActivate(dialog);
    QGroupBox* general = dialog.findChildren<QGroupBox*>().at(0);
    const QImage box = general->grab().toImage();
    QStyleOptionGroupBox option;
    option.initFrom(general);
    option.text = general->title();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect caption = general->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                           QStyle::SC_GroupBoxLabel, general);
    const int line = firstDrawnRow(box, box.width() / 2);
    QVERIFY2(std::abs(line - caption.center().y()) <= 1,
             qPrintable(QString("line %1, caption %2").arg(line).arg(caption.center().y())));
    // Beside the caption's text, on its line, the frame is broken.
    QCOMPARE(box.pixel(caption.right() + 1, line), box.pixel(caption.right() + 1, 0));

    QWidget* compute = dialog.control(1);
    const QImage unfocused = compute->grab().toImage();
    compute->setFocus(Qt::MouseFocusReason);
    QVERIFY(compute->hasFocus());
    QVERIFY(compute->grab().toImage() != unfocused);
}

// Started in a folder that is removed before Compute!: the dialog names it
// and writes nothing, neither there nor in "/" nor beside it.
void ConverterDialogTest::aRemovedWorkingFolderIsNamedAndNothingIsWrittenAnywhere() {
    TempDir dir;
    const fs::path tune = countingTune().writeTo(dir / "tune.sid");
    const fs::path gone = dir / "gone";
    fs::create_directory(gone);
    const fs::path previous = fs::current_path();
    fs::current_path(gone);
    fs::remove(gone);
    const bool rootHadOne = fs::exists(fs::path("/") / kSongIncludeName);
    const testing::FolderSnapshot before = testing::snapshotOf(dir.path());
    FakeWindows windows;
    ConverterDialog dialog(windows.hooks());
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    showAndActivate(dialog);
    edit(dialog, 1000)->setText(qPath(tune));

    QTest::mouseClick(dialog.control(1), Qt::LeftButton);
    fs::current_path(previous);

    QCOMPARE(windows.messages.size(), std::size_t(1));
    QCOMPARE(windows.messages[0].kind, MessageKind::Error);
    QCOMPARE(windows.messages[0].text,
             "The working folder \"" + qPath(fs::canonical(dir.path()) / "gone") +
                 "\" no longer exists (it was removed after the program started); nothing was "
                 "written.");
    QVERIFY(dialog.isVisible());
    QCOMPARE(accepted.count(), 0);
    QCOMPARE(fs::exists(fs::path("/") / kSongIncludeName), rootHadOne);
    QCOMPARE(testing::differences(before, testing::snapshotOf(dir.path())), std::string());
}

// The header shown is the picked tune's; a path typed over it is another.
void ConverterDialogTest::typingAPathClearsTheLastTunesHeader() {
    TempDir dir;
    const fs::path tune = countingTune().writeTo(dir / "tune.sid");
    FakeWindows windows;
    ConverterDialog dialog(windows.hooks());
    showAndActivate(dialog);
    dialog.openTune(qPath(tune));
    auto* info = option<QLabel>(dialog, "tuneInfo");
    QVERIFY(info && !info->text().isEmpty());
    edit(dialog, 1000)->setFocus();
    edit(dialog, 1000)->selectAll();
    QTest::keyClicks(edit(dialog, 1000), "other.sid");
    QCOMPARE(info->text(), QString());
    QCOMPARE(info->toolTip(), QString());
}

}  // namespace corvane

QTEST_MAIN(corvane::ConverterDialogTest)
#include "converter_dialog_test.moc"
