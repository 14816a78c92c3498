/*
 * Turns the user's AWS profile files into a list of named entries sorted by name. profiles_list
 * loads both files through the environment lookup, classifies each profile by its properties, then
 * sorts the entries.
 */
#include "accounts/profiles.hpp"

#include <algorithm>

namespace orvane::accounts {

AwsProfileEntry classify_profiles(const std::string& name,
                                  const aws::ProfileProperties& properties) {
    auto has = [&](const char* key) { return properties.contains(key); };
    AwsProfileEntry entry;
    entry.name = name;
    // The checks run in this order and the first match wins, so a profile with both sso_start_url
    // and role_arn is "sso", and one with role_arn and an access key is "assume_role".
    if (has("sso_session") || has("sso_start_url"))
        entry.kind = "sso";
    else if (has("role_arn"))
        entry.kind = "assume_role";
    else if (has("credential_process"))
        entry.kind = "credential_process";
    else if (has("aws_access_key_id"))
        entry.kind = "access_key";
    else
        entry.kind = "other";
    // Region stays unset when the profile has no region key.
    if (auto region = properties.find("region"); region != properties.end())
        entry.region = region->second;
    return entry;
}

void sort_profiles_by_name(std::vector<AwsProfileEntry>& entries) {
    // std::string compares as unsigned bytes through char_traits<char>::compare (memcmp).
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const AwsProfileEntry& a, const AwsProfileEntry& b) { return a.name < b.name; });
}

Result<std::vector<AwsProfileEntry>> profiles_list(const aws::EnvLookup& env) {
    auto loaded = aws::load_profile_files(env);
    if (!loaded.ok())
        return AppError::validation("Could not read AWS profile files: " +
                                    app_error_display(loaded.error()));
    std::vector<AwsProfileEntry> entries;
    for (const auto& [name, properties] : loaded->profiles)
        entries.push_back(classify_profiles(name, properties));
    sort_profiles_by_name(entries);
    return entries;
}

}  // namespace orvane::accounts
