#pragma once
// The anomaly flags of a key's CloudTrail events (failed calls, calls from outside the
// credential's source-IP allowlist, first calls from a new IP address or region) and the
// known values they are judged against. Pure: no lock, no I/O.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "insights/trail_event.hpp"
#include "store/key_observations_table.hpp"

namespace orvane::insights {

inline constexpr std::string_view kFailedCallPrefix = "Failed call (";
inline constexpr std::string_view kOutsideAllowlist =
    "Source IP outside the credential's allowlist";
inline constexpr std::string_view kFirstIp = "First call seen from this IP";
inline constexpr std::string_view kFirstRegion = "First call seen in this region";

// What earlier fetches saw for a key. `baseline` is true when any row was stored, whatever its
// kind, and stays as read while the sets grow with this fetch's values.
struct KnownValues {
    std::set<std::string> ips;
    std::set<std::string> regions;
    bool baseline = false;
};

KnownValues known_values(const std::vector<store::KeyObservation>& rows);

// Whether a source address takes part in the IP rules: CloudTrail's names for AWS itself
// ("AWS Internal", a service's endpoint name) and the empty text do not.
bool is_recordable_source_ip(std::string_view source_ip);

// Whether the address text lies in one of the CIDR entries. An address is compared only with
// entries of its own IP version (an IPv4 address in IPv6 form matches no IPv4 entry), host bits
// of an entry are ignored, and an entry that is not a CIDR block matches nothing. None when the
// text is not an address at all.
std::optional<bool> address_in_allowlist(std::string_view address,
                                         const std::vector<std::string>& entries);

// Fills each event's anomalies, oldest event first so that a first-seen flag marks the earliest
// event carrying the new value, and adds every new value to `known`.
void flag_anomalies(std::vector<TrailEvent>& events, const std::vector<std::string>& source_ips,
                    KnownValues& known);

}  // namespace orvane::insights
