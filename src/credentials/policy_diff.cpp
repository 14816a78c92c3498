/*
 * Compares two permission requests and sorts every difference into widening or narrowing reasons,
 * in a fixed order: actions, buckets and prefixes, TLS, source IPs, then Deny guardrails. Actions
 * and IPs are compared as exact texts, prefixes by starts-with coverage, and buckets are paired by
 * name. widened is set when there is at least one widening reason, and unchanged only when neither
 * list has an entry.
 */
#include "credentials/policy_diff.hpp"

#include <algorithm>
#include <set>

namespace orvane::credentials {

namespace {

using TextSet = std::set<std::string>;  // ordered by bytes, a shorter text first

// Duplicates collapse here, so a repeated action or IP is reported once.
TextSet to_set(const std::vector<std::string>& items) {
    return TextSet(items.begin(), items.end());
}

// Appends "<prefix><item>" for every item of `a` not in `b`, in ascending order.
void append_missing(const TextSet& a, const TextSet& b, const std::string& prefix,
                    std::vector<std::string>& out) {
    // Iterating the ordered set makes the output order independent of the input order.
    for (const auto& item : a)
        if (!b.contains(item))
            out.push_back(prefix + item);
}

// Pairs by name only; if two buckets share a name, the first one is used.
const store::BucketScope* find_bucket(const std::vector<store::BucketScope>& buckets,
                                      const std::string& name) {
    auto it = std::find_if(buckets.begin(), buckets.end(),
                           [&](const store::BucketScope& b) { return b.name == name; });
    return it == buckets.end() ? nullptr : &*it;
}

// True when some prefix in `by` begins `prefix` (equal texts included).
bool covered(const std::string& prefix, const std::vector<std::string>& by) {
    // Example: covered("logs/app/", {"logs/"}) is true, so narrowing to a sub-prefix is not
    // widening, while covered("logs/", {"logs/app/"}) is false.
    return std::any_of(by.begin(), by.end(),
                       [&](const std::string& q) { return prefix.starts_with(q); });
}

void diff_buckets(const store::PolicyConfig& before, const store::PolicyConfig& after,
                  PolicyDiff& diff) {
    for (const auto& bucket : after.buckets) {
        const store::BucketScope* partner = find_bucket(before.buckets, bucket.name);
        if (!partner) {
            diff.widening_reasons.push_back("Adds bucket " + bucket.name);
            continue;
        }
        // An empty prefix list means the whole bucket.
        const bool had_prefixes = !partner->prefixes.empty();
        const bool has_prefixes = !bucket.prefixes.empty();
        if (had_prefixes && has_prefixes) {
            // Example: old {"logs/"} and new {"logs/app/"} give no widening reason and give
            // "Removes prefix 'logs/' on" the bucket as a narrowing reason.
            for (const auto& p : bucket.prefixes)
                if (!covered(p, partner->prefixes))
                    diff.widening_reasons.push_back("Adds prefix '" + p + "' on " + bucket.name);
            for (const auto& q : partner->prefixes)
                if (!covered(q, bucket.prefixes))
                    diff.narrowing_reasons.push_back("Removes prefix '" + q + "' on " +
                                                     bucket.name);
        } else if (had_prefixes) {
            // The old request had prefixes and the new one has none, so the whole bucket opens up.
            diff.widening_reasons.push_back("Removes prefix restriction on " + bucket.name);
        } else if (has_prefixes) {
            diff.narrowing_reasons.push_back("Adds prefix restriction on " + bucket.name);
        }
    }
    // Removed buckets are listed after every reason about the buckets the new request keeps or
    // adds.
    for (const auto& bucket : before.buckets)
        if (!find_bucket(after.buckets, bucket.name))
            diff.narrowing_reasons.push_back("Removes bucket " + bucket.name);
}

void diff_source_ips(const store::PolicyConfig& before, const store::PolicyConfig& after,
                     PolicyDiff& diff) {
    const bool had = !before.source_ips.empty();
    const bool has = !after.source_ips.empty();
    // An empty list means no IP restriction, so dropping all IPs widens access.
    if (had && !has) {
        diff.widening_reasons.emplace_back("Removes source IP restriction");
    } else if (!had && has) {
        diff.narrowing_reasons.emplace_back("Adds source IP restriction");
    } else if (had && has) {
        const TextSet old_ips = to_set(before.source_ips);
        const TextSet new_ips = to_set(after.source_ips);
        append_missing(new_ips, old_ips, "Allows additional source IP ", diff.widening_reasons);
        append_missing(old_ips, new_ips, "Removes source IP ", diff.narrowing_reasons);
    }
}

}  // namespace

PolicyDiff diff_policy_configs(const store::PolicyConfig& before,
                               const store::PolicyConfig& after) {
    PolicyDiff diff;

    // Actions are plain texts too; a wildcard action is not expanded against specific ones.
    const TextSet old_actions = to_set(before.actions);
    const TextSet new_actions = to_set(after.actions);
    append_missing(new_actions, old_actions, "Adds action ", diff.widening_reasons);
    append_missing(old_actions, new_actions, "Removes action ", diff.narrowing_reasons);

    diff_buckets(before, after, diff);

    if (before.require_tls && !after.require_tls)
        diff.widening_reasons.emplace_back("Removes TLS requirement");
    else if (!before.require_tls && after.require_tls)
        diff.narrowing_reasons.emplace_back("Adds TLS requirement");

    diff_source_ips(before, after, diff);

    if (before.deny_guardrails && !after.deny_guardrails)
        diff.widening_reasons.emplace_back("Removes explicit Deny guardrails");
    else if (!before.deny_guardrails && after.deny_guardrails)
        diff.narrowing_reasons.emplace_back("Adds explicit Deny guardrails");

    // A change with both kinds of reasons counts as widened and not unchanged.
    diff.widened = !diff.widening_reasons.empty();
    diff.unchanged = diff.widening_reasons.empty() && diff.narrowing_reasons.empty();
    return diff;
}

}  // namespace orvane::credentials
