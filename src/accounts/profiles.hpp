#pragma once
// The named profiles of the user's own AWS configuration and credentials files, with the kind
// of sign-in each uses (command profiles_list).

#include <optional>
#include <string>
#include <vector>

#include "aws/endpoints.hpp"
#include "aws/shared_config.hpp"
#include "base/error.hpp"
#include "base/json_record.hpp"

namespace orvane::accounts {

struct AwsProfileEntry {
    std::string name;
    std::optional<std::string> region;
    std::string kind;  // "sso", "assume_role", "credential_process", "access_key" or "other"
};
constexpr auto describe(const AwsProfileEntry*) {
    using E = AwsProfileEntry;
    return json::record<E>("AwsProfileEntry", json::field("name", &E::name),
                           json::field("region", &E::region), json::field("kind", &E::kind));
}

// The entry of one profile: its kind by the first property that decides it.
AwsProfileEntry classify_profiles(const std::string& name,
                                  const aws::ProfileProperties& properties);
// Stable sort by name in byte order.
void sort_profiles_by_name(std::vector<AwsProfileEntry>& entries);
// Reads both files afresh on every call; a loader failure is a validation error.
Result<std::vector<AwsProfileEntry>> profiles_list(const aws::EnvLookup& env);

}  // namespace orvane::accounts
