#pragma once
// policy_change_preview: what replacing a credential's permission request would do (both
// documents, the widening and narrowing diff, capabilities, warnings) and, on request, whether
// the policy live in IAM still matches the recorded one. Writes nothing anywhere.

#include <optional>
#include <string>
#include <string_view>

#include "app/state.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "credentials/policy_document.hpp"
#include "store/credential_records.hpp"
#include "store/policy_config.hpp"

namespace orvane::app {
class Dispatcher;
}  // namespace orvane::app

namespace orvane::credentials {

enum class RemoteCheck { Skip, Check };

// The preview from the stored credential, the rendered new request and, when it was read, the
// live document of the policy (drift is decided on the canonical hash).
Result<json::Value> build_policy_change_preview(const store::CredentialRecord& credential,
                                                PolicyPreview after,
                                                const std::optional<std::string>& live_document);

// Without the remote check neither AWS nor the unlocked vault is needed.
Result<json::Value> preview_policy_change(app::AppState& state, std::string_view credential_id,
                                          store::PolicyConfig config, RemoteCheck remote);

void register_policy_change_preview(app::Dispatcher& dispatcher);

}  // namespace orvane::credentials
