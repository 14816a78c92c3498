/*
 * Computes a fingerprint of an IAM policy that stays the same under layout and ordering changes
 * that do not change meaning. canonical rebuilds a JSON value recursively: it sorts object members
 * by name, keeps only the last of any repeated name, and recurses into nested values.
 * canonical_set turns the arrays under the action, resource and principal names into sorted,
 * duplicate-free lists. policy_hash parses text first, while normalize_policy_value lets a caller
 * that already holds a value canonicalise it without a parse. sha256_hex hashes the compact text
 * of the result.
 */
#include "credentials/policy_hash.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace orvane::credentials {

namespace {

bool is_set_member(std::string_view name) {
    return name == "Action" || name == "NotAction" || name == "Resource" || name == "NotResource" ||
           name == "Principal" || name == "NotPrincipal";
}

json::Value canonical(json::Value value);

// Only a list of two or more elements is sorted, by each element's compact canonical text. A list
// with one element, or one that shrinks to one after removing duplicates, becomes that bare value,
// so ["s3:GetObject"] and "s3:GetObject" hash alike. An empty list stays an empty array.
json::Value canonical_set(std::vector<json::Value> items) {
    if (items.empty())
        return json::Value::array();
    if (items.size() == 1)
        return canonical(std::move(items.front()));

    struct Element {
        std::string text;
        json::Value value;
    };
    std::vector<Element> elements;
    elements.reserve(items.size());
    for (auto& item : items) {
        json::Value value = canonical(std::move(item));
        std::string text = json::write(value);
        elements.push_back({std::move(text), std::move(value)});
    }
    std::stable_sort(elements.begin(), elements.end(),
                     [](const Element& a, const Element& b) { return a.text < b.text; });
    // Canonical values with equal compact text are equal values, and after sorting every
    // repeat stands next to its twin.
    std::vector<json::Value> kept;
    kept.reserve(elements.size());
    const std::string* previous = nullptr;
    for (auto& element : elements) {
        if (previous && *previous == element.text)
            continue;
        previous = &element.text;
        kept.push_back(std::move(element.value));
    }
    if (kept.size() == 1)
        return std::move(kept.front());
    return json::Value::array(std::move(kept));
}

// Works on its own copy so that strings and nested values move instead of being copied.
json::Value canonical(json::Value value) {
    // Array elements are canonicalised but keep their order. Only arrays directly under a set-like
    // member name are reordered.
    if (value.is_array()) {
        for (auto& item : value.items()) item = canonical(std::move(item));
        return value;
    }
    if (!value.is_object())
        return value;

    auto& members = value.members();
    // Stable, so among repeats of one name the document order survives and the last wins.
    std::stable_sort(
        members.begin(), members.end(),
        [](const json::Member& a, const json::Member& b) { return a.first < b.first; });
    json::Value out = json::Value::object();
    out.members().reserve(members.size());
    // Skips a member when the next one has the same name, so {"b":1,"a":2,"b":3} becomes
    // {"a":2,"b":3}.
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].first == members[i].first)
            continue;
        auto& [name, member_value] = members[i];
        if (member_value.is_array() && is_set_member(name)) {
            json::Value set = canonical_set(std::move(member_value.items()));
            out.add(std::move(name), std::move(set));
        } else {
            out.add(std::move(name), canonical(std::move(member_value)));
        }
    }
    return out;
}

}  // namespace

json::Value normalize_policy_value(const json::Value& value) {
    return canonical(value);
}

// The digest length comes from EVP_Digest, 32 bytes for SHA-256. Each byte is written high nibble
// first, giving 64 characters.
std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0f];
    }
    return out;
}

Result<std::string> policy_hash(std::string_view document) {
    auto parsed = json::parse(document);
    if (!parsed)
        return validation_error("policy document is not valid JSON: " + parsed.error().describe());
    return sha256_hex(json::write(canonical(std::move(parsed).value())));
}

}  // namespace orvane::credentials
