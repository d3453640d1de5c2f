// The dialog's lists of choices, each filled from a table of the library:
// one item per row, showing the row's name (what the command line takes too)
// with its one-line description as the item's tooltip, and the name as the
// item's data, which is what the dialog remembers and hands on.
#pragma once

#include <QComboBox>
#include <QString>
#include <string_view>

#include "conversion/arrangement.h"

namespace corvane {

inline QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A table holds its rows, or points at rows defined beside their code.
template <typename Row>
const Row& rowOf(const Row& row) {
    return row;
}
template <typename Row>
const Row& rowOf(const Row* row) {
    return *row;
}

template <typename Rows>
void fillChoiceList(QComboBox& list, const Rows& rows) {
    for (const auto& entry : rows) {
        const auto& row = rowOf(entry);
        list.addItem(fromView(row.name), fromView(row.name));
        list.setItemData(list.count() - 1, fromView(row.description), Qt::ToolTipRole);
    }
}

// The arrangements, as rows like the machine table's; the library keeps them
// as an enum, and these are the words the command line's --arrange takes.
struct ArrangementRow {
    std::string_view name;
    std::string_view description;
    Arrangement arrangement;
};

inline constexpr ArrangementRow kArrangementRows[] = {
    {"rotate", "the three voices take turns on the two channels, step by step",
     Arrangement::Rotate},
    {"audible",
     "what a listener hears: the loudest voices by their envelopes, drums as noise, pitches at "
     "the tune's own clock",
     Arrangement::Audible},
};

}  // namespace corvane
