// The converter dialog driven as a user drives it: keys and clicks in, the
// written "tsmsong.h" and the dialog's state out. The file chooser and the
// message boxes are replaced by recorders, so no modal window blocks a test.
#include "app/converter_dialog.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/dialog_units.h"
#include "cli/cli.h"
#include "output/song_include.h"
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

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

class ConverterDialogTest : public QObject {
    Q_OBJECT

  private slots:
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
    void writesTheSameBytesAsTheCommandLine();
};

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
    QVERIFY(box.dialogWasOpen);
    QVERIFY(box.outputExisted);
    QCOMPARE(accepted.count(), 1);
    QVERIFY(!dialog.isVisible());
}

// Subtune text read as the C runtime reads a number ("2nd" is 2), resolution
// 1:4: the dialog's file is the command line's, byte for byte.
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
    edit(dialog, 1002)->setText("2nd");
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

}  // namespace corvane

QTEST_MAIN(corvane::ConverterDialogTest)
#include "converter_dialog_test.moc"
