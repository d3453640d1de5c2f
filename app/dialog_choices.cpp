#include "app/dialog_choices.h"

#include <string>
#include <vector>

#include "app/choice_list.h"
#include "machines/machine_table.h"
#include "options/option_table.h"
#include "output/output_table.h"

namespace corvane {
namespace {

const QString kGroup = QStringLiteral("options/");

// What the dialog keeps, by control name: each row of the options table it
// shows, and each setting a machine takes. A row of names takes only one of
// its names back from the settings.
struct Kept {
    std::string_view control;
    std::string initial;
    const OptionRow* row = nullptr;  // nullptr for a machine setting
};

std::vector<Kept> keptChoices() {
    std::vector<Kept> kept;
    for (const OptionRow& row : optionRows()) {
        if (row.dialog.order > 0) kept.push_back({row.dialog.object, defaultOf(row), &row});
    }
    for (const MachineSetting* setting : machineSettings()) kept.push_back({setting->name, ""});
    return kept;
}

bool isName(const OptionRow& row, const QString& name) {
    for (const NamedChoice& choice : row.names()) {
        if (fromView(choice.name) == name) return true;
    }
    return false;
}

// The field of DialogChoices that keeps a control's choice, or nullptr for
// a control kept by its name in `more`.
QString DialogChoices::*fieldFor(std::string_view control) {
    const struct {
        std::string_view control;
        QString DialogChoices::*kept;
    } kept[] = {{"arrangement", &DialogChoices::arrangement},
                {"tempo", &DialogChoices::tempo},
                {"transposition", &DialogChoices::transposition},
                {"length", &DialogChoices::length},
                {"machine", &DialogChoices::machine},
                {"kernal", &DialogChoices::kernal},
                {"basic", &DialogChoices::basic},
                {"chargen", &DialogChoices::chargen}};
    for (const auto& k : kept) {
        if (k.control == control) return k.kept;
    }
    return nullptr;
}

bool isKept(std::string_view control) {
    for (const Kept& k : keptChoices()) {
        if (k.control == control) return true;
    }
    return false;
}

}  // namespace

QString* choiceFor(DialogChoices& choices, std::string_view control) {
    if (QString DialogChoices::*field = fieldFor(control)) return &(choices.*field);
    // A choice without a field of its own is kept by its name.
    return &choices.more[fromView(control)];
}

const QString* choiceFor(const DialogChoices& choices, std::string_view control) {
    if (const auto more = choices.more.find(fromView(control)); more != choices.more.end()) {
        return &more->second;
    }
    if (!isKept(control)) return nullptr;
    if (QString DialogChoices::*field = fieldFor(control)) return &(choices.*field);
    // Kept, but never chosen: empty, as a new entry would be.
    static const QString kNone;
    return &kNone;
}

DialogChoices defaultChoices() {
    DialogChoices choices;
    for (const Kept& k : keptChoices())
        *choiceFor(choices, k.control) = QString::fromStdString(k.initial);
    return choices;
}

DialogChoices loadChoices(const QSettings& settings) {
    DialogChoices choices = defaultChoices();
    for (const Kept& k : keptChoices()) {
        QString* kept = choiceFor(choices, k.control);
        const QString saved = settings.value(kGroup + fromView(k.control), *kept).toString();
        if (k.row == nullptr || k.row->names == nullptr || isName(*k.row, saved)) *kept = saved;
    }
    const QStringList outputs = settings.value(kGroup + QStringLiteral("outputs")).toStringList();
    for (const OutputChoice& row : furtherOutputs()) {
        if (outputs.contains(fromView(row.name))) choices.outputs << fromView(row.name);
    }
    return choices;
}

void saveChoices(QSettings& settings, const DialogChoices& choices) {
    for (const Kept& k : keptChoices()) {
        settings.setValue(kGroup + fromView(k.control), *choiceFor(choices, k.control));
    }
    settings.setValue(kGroup + QStringLiteral("outputs"), choices.outputs);
}

}  // namespace corvane
