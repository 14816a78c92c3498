#pragma once
// One run of the shared configuration and credentials file reader on arbitrary input, shared
// by the seeded unit test and the libFuzzer target. The first byte chooses which file the rest
// is. A refused file names its line; a read one lists each profile once, every profile's
// source_profile chain ends (or is refused by name) within the bound, and every
// credential_process line splits or is refused.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "aws/shared_config.hpp"

namespace orvane::testing_aws {

// nullopt when every rule held, else what broke.
inline std::optional<std::string> exercise_shared_config(std::string_view input) {
    if (input.empty())
        return std::nullopt;
    const auto kind = (static_cast<unsigned char>(input[0]) & 1) != 0
                          ? aws::ProfileFileKind::Credentials
                          : aws::ProfileFileKind::Config;
    aws::ProfileSet set;
    const Status read = aws::parse_profile_file(input.substr(1), kind, "fuzzed", set);
    if (!read) {
        if (read.error().kind() != ErrorKind::Validation ||
            read.error().text().find("fuzzed line ") == std::string::npos)
            return "a refusal that does not name its line: " + read.error().text();
        return std::nullopt;
    }
    std::set<std::string> listed;
    for (const auto& name : set.order)
        if (!listed.insert(name).second || !set.profile(name))
            return "profile listed twice or not kept: " + name;
    if (listed.size() != set.profiles.size())
        return "a profile kept but not listed";
    for (const auto& [name, properties] : set.profiles) {
        auto chain = aws::source_profile_chain(set, name);
        if (chain) {
            if (chain->empty() || chain->front() != name ||
                chain->size() > aws::kMaxSourceProfileChain)
                return "a chain that does not start at its profile or is too long: " + name;
        } else if (chain.error().kind() != ErrorKind::Validation ||
                   chain.error().text().find("'" + name + "'") == std::string::npos) {
            return "a chain refused without naming its profile: " + chain.error().text();
        }
        if (auto command = properties.find("credential_process"); command != properties.end())
            (void)aws::split_command_line(command->second);
    }
    return std::nullopt;
}

}  // namespace orvane::testing_aws
