/*
 * Verifies a credential end to end: verify_credential runs the account guards, reads the account's
 * cached bucket regions under the database lock, picks a live key, then hands everything to
 * run_lint and records a "credential.verified" audit event with the outcome counts. run_lint
 * builds IAM and S3 clients from the session, reads each policy bucket's policy once and runs
 * every planned simulation for that scope, then the live checks when a key was chosen. Notes are
 * appended in a fixed order: the first note, then the no-key note when there is no key, then the
 * invalid-key note. register_lint_commands exposes verify_credential as the credential_lint
 * command.
 */
#include "insights/credential_lint.hpp"

#include <algorithm>

#include "app/audit.hpp"
#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "aws/config.hpp"
#include "aws/iam.hpp"
#include "aws/s3.hpp"
#include "base/clock.hpp"
#include "credentials/credential_guards.hpp"
#include "credentials/credential_store.hpp"
#include "credentials/key_secrets.hpp"
#include "insights/simulated_checks.hpp"
#include "store/bucket_cache_table.hpp"

namespace orvane::insights {

namespace {

// The first active key with a stored secret, opened. Only that key is tried: a secret that
// cannot be opened means no live checks, not a fall-back to an older key.
std::optional<LiveKey> choose_live_key(app::AppState& state,
                                       const store::CredentialRecord& credential) {
    for (const auto& key : credential.keys) {
        if (!key.secret_available || key.aws_status != store::AwsKeyStatus::Active)
            continue;
        auto loaded = credentials::load_key_with_secret(state, key.id);
        // A load failure ends the search at this key; the caller then sees no key at all, so
        // run_lint adds kNoLiveKeyNote instead of running live checks.
        if (!loaded.ok())
            return std::nullopt;
        return LiveKey{key.access_key_id, std::move(loaded->secret)};
    }
    return std::nullopt;
}

// Only failed checks of the live kind count; a simulated failure whose detail carries the same
// text does not add kInvalidKeyNote.
bool mentions_invalid_key(const LintCheck& check) {
    return check.kind == kLiveKind && check.outcome == CheckOutcome::Fail &&
           check.detail.find("InvalidAccessKeyId") != std::string::npos;
}

}  // namespace

Result<LintReport> run_lint(const aws::AccountSession& session, const std::string& account_region,
                            const store::CredentialRecord& credential,
                            const std::optional<LiveKey>& live_key, const CachedRegions& regions) {
    // Both clients are built from this one config, so IAM and S3 requests go out with the same
    // session settings.
    const aws::ClientConfig config = aws::session_config(session);
    aws::iam::IamClient iam(config);
    aws::S3Client s3(config);
    LintReport report;
    report.notes.emplace_back(kLintFirstNote);
    const store::PolicyConfig& policy = credential.policy_config;

    for (const auto& scope : policy.buckets) {
        // Read once per scope and reused for all of that scope's simulations; read_bucket_policy
        // is handed report.notes, so it can add to the report's notes.
        const auto bucket_policy = read_bucket_policy(s3, scope.name, report.notes);
        for (const auto& simulation : plan_scope_simulations(scope, policy.actions))
            ORVANE_TRY(simulate_checks(iam, credential, simulation, bucket_policy, report.checks));
    }

    if (live_key)
        run_live_checks(*live_key, account_region, policy, regions, report.checks);
    else
        report.notes.emplace_back(kNoLiveKeyNote);
    // Scanned after the live checks so their failures count; the note is added at most once
    // however many checks match.
    if (std::any_of(report.checks.begin(), report.checks.end(), mentions_invalid_key))
        report.notes.emplace_back(kInvalidKeyNote);

    // Totals are counted only after every check is in, so the counts in verify_credential's audit
    // event cover both simulated and live checks.
    count_outcomes(report);
    report.credential_id = credential.id;
    report.checked_at = clock::format_offset(clock::now());
    return report;
}

Result<LintReport> verify_credential(app::AppState& state, std::string_view credential_id) {
    ORVANE_TRY_ASSIGN(
        credentials::AccountContext context,
        credentials::require_account(state, credential_id, credentials::RemovedAccountText::Plain));
    const store::CredentialRecord& credential = context.record;
    // A failed guard returns here, before the cache is read, any key secret is opened or any AWS
    // request is made.
    ORVANE_TRY(credentials::check_connected_account(credential, context.identity.account));
    // The lock is held only for the cache read; the IAM and S3 requests in run_lint happen without
    // it.
    ORVANE_TRY_ASSIGN(auto cached, app::with_db(state, [&](store::Connection& conn) {
                          return store::list_cached_buckets(conn, credential.account_pk);
                      }));
    const CachedRegions regions = index_cached_bucket_regions(std::move(cached));
    const std::optional<LiveKey> live_key = choose_live_key(state, credential);

    ORVANE_TRY_ASSIGN(LintReport report, run_lint(context.session, context.account.region,
                                                  credential, live_key, regions));

    // Reached only when run_lint succeeded: a failed run returns its error above and writes no
    // audit event.
    app::NewAuditEvent event =
        credentials::credential_event("credential.verified", credential, credential.user_name);
    event.details = json::Value::object({{"passed", report.passed},
                                         {"failed", report.failed},
                                         {"warnings", report.warnings},
                                         {"skipped", report.skipped}});
    app::record_audit(state, std::move(event));
    return report;
}

void register_lint_commands(app::Dispatcher& dispatcher) {
    dispatcher.add({"credential_lint", app::RunMode::Spawned},
                   [](app::CommandCall& call, const app::IdArgs& args) -> Result<LintReport> {
                       return verify_credential(call.state(), args.id);
                   });
}

}  // namespace orvane::insights
