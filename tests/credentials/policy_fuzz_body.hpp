#pragma once
// One run of the request reader and the generator on arbitrary input, shared by the seeded
// unit test and the libFuzzer target. Any input must end in a reader error, a validation
// error, or a document within the size limit whose text, hash and pretty form agree.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "credentials/policy_document.hpp"
#include "credentials/policy_hash.hpp"
#include "credentials/policy_request.hpp"

namespace orvane::testing_policy {

// nullopt when every rule held, else what broke.
inline std::optional<std::string> exercise_policy_request(std::string_view bytes) {
    auto parsed = json::parse(bytes);
    if (!parsed)
        return std::nullopt;
    auto request = credentials::parse_policy_config_json(parsed.value());
    if (!request)
        return request.error().message.empty() ? std::optional<std::string>("empty reader message")
                                               : std::nullopt;
    auto preview = credentials::build_policy_document(request.value());
    if (!preview) {
        if (preview.error().kind() != ErrorKind::Validation || preview.error().text().empty())
            return "refusal is not a validation message: " + preview.error().text();
        return std::nullopt;
    }
    const credentials::PolicyPreview& p = preview.value();
    if (p.size_chars > credentials::kPolicySizeLimit)
        return "document over the limit";
    if (p.size_chars != credentials::count_policy_chars(p.document))
        return "size does not match the document";
    auto reparsed = json::parse(p.document);
    if (!reparsed || json::write(reparsed.value()) != p.document)
        return "compact text does not read back";
    auto pretty = json::parse(p.document_pretty);
    if (!pretty || json::write(pretty.value()) != p.document)
        return "pretty text is another document";
    auto hash = credentials::policy_hash(p.document);
    if (!hash || hash.value() != p.hash)
        return "hash does not match the document";
    // The normalised request renders the same document again.
    auto again = credentials::build_policy_document(p.config);
    if (!again || again.value().document != p.document || !(again.value().config == p.config))
        return "normalised request is not stable";
    return std::nullopt;
}

}  // namespace orvane::testing_policy
