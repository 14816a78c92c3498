#pragma once
// The user's shared AWS configuration: the config and credentials files parsed into named
// profiles and sso-sessions, and the credentials provider of a named profile (static keys,
// role_arn/source_profile chains, credential_process, IAM Identity Center token cache).

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aws/config.hpp"
#include "aws/endpoints.hpp"

namespace orvane::aws {

// One section's properties. A property with sub-properties ("s3 =" followed by indented
// "key = value" lines) is kept as "s3.key".
using ProfileProperties = std::map<std::string, std::string>;

struct ProfileSet {
    // Profile name -> properties, merged from both files (the credentials file wins per key).
    std::map<std::string, ProfileProperties> profiles;
    // Profile names in the order they first appear (config file first).
    std::vector<std::string> order;
    std::map<std::string, ProfileProperties> sso_sessions;

    const ProfileProperties* profile(std::string_view name) const;
};

enum class ProfileFileKind { Config, Credentials };

// Adds one file's text to the set. A line that is no section, property, sub-property or
// comment is an error (its text names the file's line).
Status parse_profile_file(std::string_view text, ProfileFileKind kind, std::string_view source,
                          ProfileSet& set);

// Reads AWS_CONFIG_FILE (default ~/.aws/config) and AWS_SHARED_CREDENTIALS_FILE (default
// ~/.aws/credentials). A missing file contributes nothing; an unreadable one is an error.
Result<ProfileSet> load_profile_files(const EnvLookup& env);

// The most profiles a source_profile chain may pass through, the named one included. Each link
// costs an AssumeRole call; real chains have a handful.
inline constexpr std::size_t kMaxSourceProfileChain = 32;

// The profiles whose credentials the named one is made from, the named one first: each role
// profile is followed by its source_profile, down to the first that holds credentials of its
// own, is its own source or is not defined. A loop or a chain longer than
// kMaxSourceProfileChain is a validation error naming the profile.
Result<std::vector<std::string>> source_profile_chain(const ProfileSet& set, std::string_view name);
// source_profile_chain over the user's files, so that a loop or an overlong chain is refused
// before anything is sent. Files that cannot be read pass here: the first request reports them.
Status check_source_profile_chain(std::string_view profile_name, const EnvLookup& env);

// The credentials of a named profile, resolved on first use and refreshed before they expire.
// Trouble (unknown profile, cycle, failed role) surfaces as a construction failure of the first
// request. Environment keys never replace the named profile's own.
std::shared_ptr<CredentialsProvider> profile_credentials(std::string profile_name, EnvLookup env);

// The command line of credential_process split into arguments as a shell would split words
// (quotes and backslashes), without running any shell.
std::optional<std::vector<std::string>> split_command_line(std::string_view command);

}  // namespace orvane::aws
