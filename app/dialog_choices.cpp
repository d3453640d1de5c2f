#include "app/dialog_choices.h"

#include "app/choice_list.h"
#include "conversion/arrangement.h"
#include "conversion/tempo.h"
#include "machines/machine_table.h"
#include "output/output_table.h"

namespace corvane {
namespace {

template <typename Rows>
bool hasRow(const Rows& rows, const QString& name) {
    for (const auto& row : rows) {
        if (fromView(rowOf(row).name) == name) return true;
    }
    return false;
}

const QString kGroup = QStringLiteral("options/");

}  // namespace

QString* choiceFor(DialogChoices& choices, std::string_view control) {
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
        if (k.control == control) return &(choices.*k.kept);
    }
    return nullptr;
}

const QString* choiceFor(const DialogChoices& choices, std::string_view control) {
    return choiceFor(const_cast<DialogChoices&>(choices), control);
}

DialogChoices defaultChoices() {
    DialogChoices choices;
    choices.arrangement = fromView(kArrangements.front()->name);
    choices.tempo = fromView(kTempos.front()->name);
    choices.machine = fromView(machineChoices().front().name);
    return choices;
}

DialogChoices loadChoices(const QSettings& settings) {
    DialogChoices choices = defaultChoices();
    const auto text = [&](const char* key, const QString& fallback) {
        return settings.value(kGroup + QLatin1String(key), fallback).toString();
    };
    if (const QString name = text("arrangement", {}); hasRow(kArrangements, name)) {
        choices.arrangement = name;
    }
    if (const QString name = text("tempo", {}); hasRow(kTempos, name)) choices.tempo = name;
    if (const QString name = text("machine", {}); hasRow(machineChoices(), name)) {
        choices.machine = name;
    }
    choices.transposition = text("transposition", choices.transposition);
    choices.length = text("length", {});
    choices.kernal = text("kernal", {});
    choices.basic = text("basic", {});
    choices.chargen = text("chargen", {});
    const QStringList outputs = settings.value(kGroup + QStringLiteral("outputs")).toStringList();
    for (const OutputChoice& row : furtherOutputs()) {
        if (outputs.contains(fromView(row.name))) choices.outputs << fromView(row.name);
    }
    return choices;
}

void saveChoices(QSettings& settings, const DialogChoices& choices) {
    settings.setValue(kGroup + QStringLiteral("arrangement"), choices.arrangement);
    settings.setValue(kGroup + QStringLiteral("tempo"), choices.tempo);
    settings.setValue(kGroup + QStringLiteral("transposition"), choices.transposition);
    settings.setValue(kGroup + QStringLiteral("length"), choices.length);
    settings.setValue(kGroup + QStringLiteral("machine"), choices.machine);
    settings.setValue(kGroup + QStringLiteral("kernal"), choices.kernal);
    settings.setValue(kGroup + QStringLiteral("basic"), choices.basic);
    settings.setValue(kGroup + QStringLiteral("chargen"), choices.chargen);
    settings.setValue(kGroup + QStringLiteral("outputs"), choices.outputs);
}

}  // namespace corvane
