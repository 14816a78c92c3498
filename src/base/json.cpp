#include "base/json.hpp"

#include <algorithm>
#include <utility>

#include "base/json_numbers.hpp"

namespace orvane::json {

using detail::append_integer;

// ---- Value ---------------------------------------------------------------------------------

Value::Value(long long i) {
    // Only negative numbers become Int. Value(5) is UInt 5, so it compares equal to Value(5u)
    // because both end up with the same type.
    if (i < 0) {
        m_type = Type::Int;
        m_int = i;
    } else {
        m_type = Type::UInt;
        m_uint = static_cast<std::uint64_t>(i);
    }
}

Value Value::array(std::vector<Value> items) {
    Value v;
    v.m_type = Type::Array;
    v.m_items = std::move(items);
    return v;
}

Value Value::object(std::initializer_list<Member> members) {
    Value v;
    v.m_type = Type::Object;
    v.m_members.assign(members.begin(), members.end());
    return v;
}

double Value::as_double() const {
    switch (m_type) {
        case Type::Int:
            return static_cast<double>(m_int);
        case Type::UInt:
            return static_cast<double>(m_uint);
        case Type::Double:
            return m_double;
        default:
            return 0;
    }
}

Value& Value::push_back(Value v) {
    // A value that is not an array is replaced whole, so any string, number or members it held are
    // dropped before the element is added.
    if (m_type != Type::Array) {
        *this = array();
    }
    m_items.push_back(std::move(v));
    return m_items.back();
}

Value& Value::add(std::string key, Value v) {
    // A value that is not an object is replaced by an empty one first, which drops its earlier
    // content and any key positions.
    if (m_type != Type::Object) {
        *this = object();
    }
    m_members.emplace_back(std::move(key), std::move(v));
    return m_members.back().second;
}

const Value* Value::find(std::string_view key) const {
    for (const auto& member : m_members) {
        // The scan stops at the first match. A parsed object may repeat a key, and the later
        // copies can only be reached through members().
        if (member.first == key)
            return &member.second;
    }
    return nullptr;
}

Value* Value::find(std::string_view key) {
    for (auto& member : m_members) {
        if (member.first == key)
            return &member.second;
    }
    return nullptr;
}

Position Value::key_position(std::size_t index) const {
    if (index < m_key_positions.size() && m_key_positions.size() == m_members.size())
        return m_key_positions[index];
    return {};
}

bool Value::operator==(const Value& other) const {
    // Numbers of different kinds never compare equal. For example, Double 1.0 differs from UInt 1.
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
        case Type::Null:
            return true;
        case Type::Bool:
            return m_bool == other.m_bool;
        case Type::Int:
            return m_int == other.m_int;
        case Type::UInt:
            return m_uint == other.m_uint;
        case Type::Double:
            return m_double == other.m_double;
        case Type::String:
            return m_string == other.m_string;
        case Type::Array:
            return m_items == other.m_items;
        case Type::Object:
            return m_members == other.m_members;
    }
    return false;
}

std::string Error::describe() const {
    if (position.line == 0)
        return message;
    std::string out = message;
    out += " at line ";
    append_integer(out, position.line);
    out += " column ";
    append_integer(out, position.column);
    return out;
}

}  // namespace orvane::json
