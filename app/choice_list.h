// The dialog's lists of choices, each filled from a table of the library:
// one item per row, showing the row's name (what the command line takes too)
// with its one-line description as the item's tooltip, and the name as the
// item's data, which is what the dialog remembers and hands on.
#pragma once

#include <QComboBox>
#include <QString>
#include <string_view>

#include "common/table_row.h"

namespace corvane {

inline QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

template <typename Rows>
void fillChoiceList(QComboBox& list, const Rows& rows) {
    for (const auto& entry : rows) {
        const auto& row = rowOf(entry);
        list.addItem(fromView(row.name), fromView(row.name));
        list.setItemData(list.count() - 1, fromView(row.description), Qt::ToolTipRole);
    }
}

}  // namespace corvane
