#pragma once
// The deletion plan of a credential's IAM user: everything that hangs on the user, and the
// sentences that say what a deletion removes or what stands in its way. Changes nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "base/error.hpp"
#include "base/json_record.hpp"
#include "iam/iam_api.hpp"

namespace orvane::credentials {

struct DeletionPlan {
    iam::UserDependencies dependencies;
    std::optional<std::string> managed_policy_arn;
    std::int32_t managed_policy_attachments = 0;
    std::vector<std::string> blockers;
    bool requires_advanced = false;  // something the program did not create hangs on the user
};
constexpr auto describe(const DeletionPlan*) {
    using P = DeletionPlan;
    return json::record<P>("DeletionPlan", json::field("dependencies", &P::dependencies),
                           json::field("managedPolicyArn", &P::managed_policy_arn),
                           json::field("managedPolicyAttachments", &P::managed_policy_attachments),
                           json::field("blockers", &P::blockers),
                           json::field("requiresAdvanced", &P::requires_advanced));
}

// The blockers and the advanced flag from what hangs on the user. Pure.
DeletionPlan assemble_deletion_plan(iam::UserDependencies dependencies,
                                    std::optional<std::string> managed_policy_arn,
                                    std::int32_t managed_policy_attachments);

// Reads the credential, refuses another account, proves the user is the program's, takes the
// user's inventory and the managed policy's attachment count.
Result<DeletionPlan> plan_user_deletion(app::AppState& state, iam::IamApi& iam,
                                        std::string_view connected_account,
                                        std::string_view credential_id);

}  // namespace orvane::credentials
