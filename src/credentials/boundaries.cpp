#include "credentials/boundaries.hpp"

#include "iam/iam_api.hpp"

namespace orvane::credentials {

Result<json::Value> list_boundaries(iam::IamApi& iam) {
    // Nothing is filtered: the program's own policies are offered like any other.
    ORVANE_TRY_ASSIGN(auto policies, iam.list_policies());
    return iam::policy_summaries_value(policies);
}

}  // namespace orvane::credentials
