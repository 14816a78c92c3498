#pragma once
// The rows of table key_observations: the IP addresses and regions seen for one AWS access
// key id, read as a whole and written back in one transaction.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "store/db.hpp"

namespace orvane::store {

inline constexpr std::string_view kObservedIp = "ip";
inline constexpr std::string_view kObservedRegion = "region";

struct KeyObservation {
    std::string kind;
    std::string value;
    std::string first_seen;
    std::string last_seen;
};

// Every row of the key, in no particular order.
Result<std::vector<KeyObservation>> load_key_observations(Connection& conn,
                                                          std::string_view access_key_id);
// Records one value now: a new row gets now as first and last sighting, a known one only a
// new last sighting.
Status upsert_key_observation(Connection& conn, std::string_view access_key_id,
                              std::string_view kind, std::string_view value);
// upsert_key_observation for every IP address, then every region, in ascending order, inside
// one transaction: all of them are recorded or none.
Status record_key_observations(Connection& conn, std::string_view access_key_id,
                               const std::set<std::string>& ips,
                               const std::set<std::string>& regions);

}  // namespace orvane::store
