// The library's tables of choices (machines, arrangements, tempos, outputs)
// hold their rows, or point at rows defined beside their code; both front
// ends read a row the same way.
#pragma once

#include <string_view>
#include <vector>

namespace corvane {

template <typename Row>
const Row& rowOf(const Row& row) {
    return row;
}
template <typename Row>
const Row& rowOf(const Row* row) {
    return *row;
}

// The names of a table's rows, in the table's order.
template <typename Rows>
std::vector<std::string_view> rowNames(const Rows& rows) {
    std::vector<std::string_view> names;
    for (const auto& row : rows) names.push_back(rowOf(row).name);
    return names;
}

}  // namespace corvane
