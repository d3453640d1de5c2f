// What the musician chose under Options, as one value: the arrangement and
// the tempo, the transposition and the module's length as typed, the machine
// with the ROM images it runs, and the further outputs to write beside the
// include file. The Options controls
// edit it, Listen and Compute! read it, and it is kept in the user's
// settings so the next start offers the last choices again.
//
// Names are the table rows' names (the command line's words); a remembered
// name that no row has any more reads as the row's default.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <map>
#include <string_view>

namespace corvane {

struct DialogChoices {
    QString arrangement;  // a row of the arrangement table
    QString tempo;        // a row of the tempo table
    QString transposition = QStringLiteral("0");
    QString length;   // of the tracker module, as typed; empty: the include's
    QString machine;  // a row of the machine table
    QString kernal;   // ROM image paths, for a machine that runs them
    QString basic;
    QString chargen;
    QStringList outputs;  // names of further outputs to write, in table order
    // The choices of options-table rows and machine settings without a
    // field above, by control name: a new row is kept without one.
    std::map<QString, QString> more;

    bool operator==(const DialogChoices&) const = default;
};

// The choice kept for a row of the options table or a machine setting, by
// its control name ("transposition", "kernal"); the const form gives
// nullptr for a name the dialog does not keep.
QString* choiceFor(DialogChoices& choices, std::string_view control);
const QString* choiceFor(const DialogChoices& choices, std::string_view control);

// The defaults: each table's first row, no shift, no further output.
DialogChoices defaultChoices();

// Where the dialog keeps its choices: the user's settings for Corvane.
inline constexpr const char* kSettingsOrganization = "Corvane";
inline constexpr const char* kSettingsApplication = "corvane";

DialogChoices loadChoices(const QSettings& settings);
void saveChoices(QSettings& settings, const DialogChoices& choices);

}  // namespace corvane
