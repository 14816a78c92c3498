/*
 * Out-of-line parts of the TypeScript output. TypeScriptTypes remembers every name already met and
 * keeps declarations in the order they were declared, and typescript_union writes enumeration
 * words as a quoted union.
 */
#include "base/json_record.hpp"

#include <algorithm>

namespace orvane::json {

bool TypeScriptTypes::first_time(std::string_view name) {
    if (std::find(m_seen.begin(), m_seen.end(), name) != m_seen.end())
        return false;
    m_seen.emplace_back(name);
    return true;
}

void TypeScriptTypes::declare(std::string_view name, std::string body) {
    m_declarations.push_back({std::string(name), std::move(body)});
}

std::string typescript_union(std::span<const std::string_view> words) {
    // An enumeration without words has no possible value, hence `never`.
    if (words.empty())
        return "never";
    std::string out;
    for (const auto word : words) {
        if (!out.empty())
            out += " | ";
        write_quoted(out, word);
    }
    return out;
}

}  // namespace orvane::json
