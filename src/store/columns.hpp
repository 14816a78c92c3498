#pragma once
// Column readers shared by the row readers: 0/1 flags and JSON columns that fail the row with
// the binding's conversion failure when their text does not read as the record.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "store/db.hpp"

namespace orvane::store {

// An INTEGER column: 0 is false, any other value true.
inline Result<bool> flag_column(const Row& row, std::string_view column) {
    ORVANE_TRY_ASSIGN(std::int64_t value, row.integer(column));
    return value != 0;
}

// A required TEXT column holding exactly one JSON value of type T.
template <typename T>
Result<T> json_column(const Row& row, std::string_view column) {
    ORVANE_TRY_ASSIGN(std::string text, row.text(column));
    T out{};
    if (auto e = json::read_text(text, out))
        return json_column_error(*e);
    return out;
}

}  // namespace orvane::store
