/*
 * Finds an arrangement by exact, case-sensitive name, walking the table in its order.
 */
#include "conversion/arrangement.h"

namespace corvane {

const Arrangement* findArrangement(std::string_view name) {
    for (const Arrangement* arrangement : kArrangements) {
        if (arrangement->name == name) return arrangement;
    }
    return nullptr;
}

}  // namespace corvane
