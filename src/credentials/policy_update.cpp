/*
 * Carries out the two commands that change a credential's policy baseline. Each holds the
 * credential's lock and starts with open_policy_context, which loads the account session, reloads
 * the record, checks the record's account and fetches the managed policy. update_credential_policy
 * hashes the live default version against the stored hash, builds and diffs the new request,
 * prunes a version at IAM's limit, creates the new version, records an audit event and saves the
 * record. adopt_remote_policy leaves AWS alone and stores the live document and its hash. Version
 * ids are ordered by number, so "v10" sorts after "v9".
 */
#include "credentials/policy_update.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "app/audit.hpp"
#include "credentials/credential_guards.hpp"
#include "credentials/credential_store.hpp"
#include "credentials/policy_diff.hpp"
#include "credentials/policy_document.hpp"
#include "credentials/policy_hash.hpp"

namespace orvane::credentials {

namespace {

// Adoption replaces only the document and hash, so record.policy_config still holds the structured
// request it had before; the audit details say so.
constexpr std::string_view kAdoptNote =
    "Local baseline replaced with the document found in AWS; structured permission summary may "
    "no longer match.";

// The separator goes in only once output exists: {"a","b"} with "; " gives "a; b". A leading empty
// part adds no separator.
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty())
            out.append(separator);
        out.append(part);
    }
    return out;
}

json::Value strings_value(const std::vector<std::string>& items) {
    json::Value out = json::Value::array();
    for (const auto& item : items) out.push_back(json::Value(item));
    return out;
}

// What both commands do first: the account context, the credential read again, the account
// and policy checks, and the managed policy proved to be the program's.
struct PolicyContext {
    AccountContext account;
    store::CredentialRecord record;
    iam::PolicySummary policy;
};

// The order matters: the session comes first, then the stored record, and then the record's
// account is matched to the session identity. A record without policy_arn stops here, so callers
// may dereference it.
Result<PolicyContext> open_policy_context(app::AppState& state, std::string_view credential_id) {
    ORVANE_TRY_ASSIGN(AccountContext account, require_account(state, credential_id));
    ORVANE_TRY_ASSIGN(store::CredentialRecord record, load_credential(state, credential_id));
    ORVANE_TRY(check_connected_account(record, account.identity.account));
    if (!record.policy_arn)
        return validation_error("This credential has no managed policy.");
    ORVANE_TRY_ASSIGN(iam::PolicySummary policy, get_managed_policy(*account.iam, record));
    return PolicyContext{std::move(account), std::move(record), std::move(policy)};
}

// At IAM's limit the lowest-numbered version that is not the default makes room.
Status prune_policy_versions(iam::IamApi& iam, const std::string& policy_arn) {
    // Under five listed versions nothing is deleted. At the limit, with v5 default, the candidates
    // are v1 to v4 and v1 is deleted. When no version is a candidate, nothing is deleted.
    ORVANE_TRY_ASSIGN(std::vector<iam::PolicyVersionInfo> versions,
                      iam.list_policy_versions(policy_arn));
    if (versions.size() < kMaxPolicyVersions)
        return {};
    std::vector<const iam::PolicyVersionInfo*> candidates;
    for (const auto& version : versions)
        if (!version.is_default)
            candidates.push_back(&version);
    // The sort is numeric and ascending, so front() is the lowest number: "v2" comes before "v10".
    sort_policy_versions(candidates);
    if (candidates.empty())
        return {};
    return iam.delete_policy_version(policy_arn, candidates.front()->version_id);
}

json::Value update_details(const std::string& version, const store::PolicyConfig& before,
                           const store::PolicyConfig& after, const PolicyDiff& diff) {
    json::Value details = json::Value::object();
    details.add("version", json::Value(version));
    details.add("before", json::to_json(before));
    details.add("after", json::to_json(after));
    details.add("widened", json::Value(diff.widened));
    details.add("widening", strings_value(diff.widening_reasons));
    details.add("narrowing", strings_value(diff.narrowing_reasons));
    return details;
}

}  // namespace

// All leading 'v's are stripped, then at most one '+'. An empty remainder, any non-digit, or a
// value above 4294967295 gives 0, and such ids sort before every numbered one. The check inside
// the loop keeps the 64-bit accumulator from overflowing.
std::uint32_t policy_version_number(std::string_view version_id) {
    while (!version_id.empty() && version_id.front() == 'v') version_id.remove_prefix(1);
    if (!version_id.empty() && version_id.front() == '+')
        version_id.remove_prefix(1);
    if (version_id.empty())
        return 0;
    std::uint64_t value = 0;
    for (char c : version_id) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max())
            return 0;
    }
    return static_cast<std::uint32_t>(value);
}

void sort_policy_versions(std::vector<const iam::PolicyVersionInfo*>& versions) {
    // The sort is stable, so ids that both map to 0 keep their listed order.
    std::stable_sort(versions.begin(), versions.end(), [](const auto* a, const auto* b) {
        return policy_version_number(a->version_id) < policy_version_number(b->version_id);
    });
}

Result<store::CredentialRecord> update_credential_policy(app::AppState& state,
                                                         std::string_view credential_id,
                                                         store::PolicyConfig config,
                                                         PolicyUpdateChoices choices) {
    // The lock lives as long as held, which is until the function returns.
    auto held = app::lock_credential(state, credential_id);
    ORVANE_TRY_ASSIGN(PolicyContext context, open_policy_context(state, credential_id));
    iam::IamApi& iam = *context.account.iam;
    store::CredentialRecord& record = context.record;
    // open_policy_context refused a record without an ARN, so this dereference has a value.
    const std::string policy_arn = *record.policy_arn;

    // Drift is looked at before the request is even validated: an outside change is the
    // first thing the user must decide about.
    ORVANE_TRY_ASSIGN(std::string live_document,
                      iam.get_policy_version(policy_arn, context.policy.default_version_id));
    ORVANE_TRY_ASSIGN(std::string live_hash, policy_hash(live_document));
    // Drift is reported only when the user has not chosen to overwrite. The Drift state is saved
    // before the error, so the stored record shows it.
    if (live_hash != record.policy_hash && !choices.overwrite_drift) {
        record.policy_state = store::PolicyState::Drift;
        ORVANE_TRY(save_credential(state, record));
        return AppError::drift(
            "The policy in AWS differs from the last version written by this app. Review the "
            "external change and choose to overwrite it or adopt it.");
    }

    // The diff compares the stored config with the normalised request, not the raw argument.
    ORVANE_TRY_ASSIGN(PolicyPreview preview, build_policy_document(std::move(config)));
    const PolicyDiff diff = diff_policy_configs(record.policy_config, preview.config);
    if (diff.widened && !choices.acknowledge_widening)
        return AppError::confirmation_required(
            "This change expands access: " + join(diff.widening_reasons, "; ") +
            ". Confirm the expansion to continue.");
    // With overwrite_drift set, an unchanged hash still goes on, so the same document is written
    // again as a new version over the outside change.
    if (preview.hash == record.policy_hash && !choices.overwrite_drift)
        return std::move(record);  // the same document: nothing to send, save or record

    // Pruning comes before creation so the create does not hit the version limit. A deleted
    // version stays deleted even if the create then fails.
    ORVANE_TRY(prune_policy_versions(iam, policy_arn));
    // This copy is taken because record.policy_config is overwritten below, and the audit needs
    // the earlier config.
    const store::PolicyConfig before = record.policy_config;
    auto created = iam.create_policy_version(policy_arn, preview.document);
    app::NewAuditEvent event = credential_event("iam_policy.updated", record, policy_arn);
    // On failure the event is recorded with success false and the error text. The record is
    // neither changed nor saved.
    if (!created) {
        event.success = false;
        event.error = app_error_display(created.error());
        app::record_audit(state, std::move(event));
        return std::move(created).error();
    }
    event.details = update_details(created.value(), before, preview.config, diff);
    app::record_audit(state, std::move(event));

    // The record takes the new baseline only after the audit has been recorded, and its state
    // returns to InSync.
    record.policy_config = std::move(preview.config);
    record.policy_document = std::move(preview.document);
    record.policy_hash = std::move(preview.hash);
    record.policy_state = store::PolicyState::InSync;
    ORVANE_TRY(save_credential(state, record));
    // The answer is the row read back from the store, not the local copy.
    return load_credential(state, credential_id);
}

Result<store::CredentialRecord> adopt_remote_policy(app::AppState& state,
                                                    std::string_view credential_id) {
    auto held = app::lock_credential(state, credential_id);
    ORVANE_TRY_ASSIGN(PolicyContext context, open_policy_context(state, credential_id));
    store::CredentialRecord& record = context.record;
    ORVANE_TRY_ASSIGN(std::string live_document,
                      context.account.iam->get_policy_version(*record.policy_arn,
                                                              context.policy.default_version_id));
    // A live document that does not parse gives a JSON error, and the record is left untouched.
    auto parsed = json::parse(live_document);
    if (!parsed)
        return json_error(parsed.error().describe());
    // Compact, with the members in the order AWS had them.
    std::string compact = json::write(parsed.value());
    ORVANE_TRY_ASSIGN(std::string hash, policy_hash(compact));
    // policy_config is not touched, which is what kAdoptNote warns about.
    record.policy_document = std::move(compact);
    record.policy_hash = std::move(hash);
    record.policy_state = store::PolicyState::InSync;
    ORVANE_TRY(save_credential(state, record));
    // Unlike an update, the record is saved before the audit, so the event is recorded only after
    // a successful save.
    app::NewAuditEvent event =
        credential_event("iam_policy.adopted_external", record, record.policy_arn);
    event.details = json::Value::object({{"note", json::Value(kAdoptNote)}});
    app::record_audit(state, std::move(event));
    return load_credential(state, credential_id);
}

}  // namespace orvane::credentials
