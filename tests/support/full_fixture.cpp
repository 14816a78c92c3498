#include "support/full_fixture.hpp"

namespace orvane::testing {
namespace {

bool is_empty_value(const json::Value& v) {
    switch (v.type()) {
        case json::Value::Type::Null:
            return true;
        case json::Value::Type::Bool:
            return !v.as_bool();
        case json::Value::Type::Int:
        case json::Value::Type::UInt:
        case json::Value::Type::Double:
            return v.as_double() == 0;
        case json::Value::Type::String:
            return v.as_string().empty();
        case json::Value::Type::Array:
            return v.items().empty();
        case json::Value::Type::Object:
            return v.members().empty();
    }
    return false;
}

void collect(const json::Value& written, const json::Value* defaults, const std::string& path,
             std::vector<std::string>& out) {
    if (is_empty_value(written) ||
        (defaults && written.type() != json::Value::Type::Object &&
         written.type() != json::Value::Type::Array && written == *defaults)) {
        out.push_back(path.empty() ? "(the value)" : path);
        return;
    }
    if (written.is_object()) {
        for (const auto& [key, member] : written.members()) {
            const json::Value* member_default =
                defaults && defaults->is_object() ? defaults->find(key) : nullptr;
            collect(member, member_default, path.empty() ? key : path + "." + key, out);
        }
        return;
    }
    if (written.is_array()) {
        const json::Value* element_default =
            defaults && defaults->is_array() && !defaults->items().empty()
                ? &defaults->items().front()
                : nullptr;
        for (std::size_t i = 0; i < written.items().size(); ++i)
            collect(written.items()[i], element_default, path + "[" + std::to_string(i) + "]", out);
    }
}

}  // namespace

std::vector<std::string> members_left_default(const json::Value& written,
                                              const json::Value& defaults) {
    std::vector<std::string> out;
    collect(written, defaults.is_null() ? nullptr : &defaults, "", out);
    return out;
}

}  // namespace orvane::testing
