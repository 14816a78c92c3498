#pragma once
// policy_change_preview: what replacing a credential's permission request would do (both
// documents, the widening and narrowing diff, capabilities, warnings) and, on request, whether
// the policy live in IAM still matches the recorded one. Writes nothing anywhere.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "base/error.hpp"
#include "base/json_record.hpp"
#include "credentials/policy_diff.hpp"
#include "credentials/policy_document.hpp"
#include "store/credential_records.hpp"
#include "store/policy_config.hpp"

namespace orvane::app {
class Dispatcher;
}  // namespace orvane::app

namespace orvane::credentials {

enum class RemoteCheck { Skip, Check };

// Both documents as two-space indented text (the stored one reprinted, members in its own
// order), the diff of the two requests, and the new request's capabilities and warnings.
// The remote document is set only when drift was found.
struct PolicyChangePreview {
    std::string before;
    std::string after;
    PolicyDiff diff;
    std::vector<std::string> capabilities;
    std::vector<std::string> warnings;
    bool drift = false;
    std::optional<std::string> remote_document;
};
constexpr auto describe(const PolicyChangePreview*) {
    using P = PolicyChangePreview;
    return json::record<P>("PolicyChangePreview", json::field("before", &P::before),
                           json::field("after", &P::after), json::field("diff", &P::diff),
                           json::field("capabilities", &P::capabilities),
                           json::field("warnings", &P::warnings), json::field("drift", &P::drift),
                           json::field("remoteDocument", &P::remote_document));
}

// The preview from the stored credential, the rendered new request and, when it was read, the
// live document of the policy (drift is decided on the canonical hash).
Result<PolicyChangePreview> build_policy_change_preview(
    const store::CredentialRecord& credential, PolicyPreview after,
    const std::optional<std::string>& live_document);

// Without the remote check neither AWS nor the unlocked vault is needed.
Result<PolicyChangePreview> preview_policy_change(app::AppState& state,
                                                  std::string_view credential_id,
                                                  store::PolicyConfig config, RemoteCheck remote);

void register_policy_change_preview(app::Dispatcher& dispatcher);

}  // namespace orvane::credentials
