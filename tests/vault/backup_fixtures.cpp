/*
 * Builds test material for backup restores: `sample_payload` makes a payload whose ids all begin
 * with a caller's tag. `sealed_bytes` and `sealed_text_bytes` seal a payload, or any text, into
 * backup file bytes using fast derivation parameters. `plaintexts_of` and `envelope_of` read those
 * results back for comparison or editing. `store_dump` renders the restored tables as ordered text
 * so that two stores can be compared as strings. The remaining helpers write files and run shell
 * commands for the external Python tool.
 */
#include "backup_fixtures.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "vault/base64.hpp"
#include "vault/secrets.hpp"
#include "vault_test_support.hpp"

namespace orvane::vault::backup_fixture {
namespace {

// Every created, updated and exported time uses this one value, so two payloads built with the
// same tag come out identical.
constexpr std::string_view kTime = "2026-02-03T04:05:06Z";

// The access key id is derived from `id`, and only inactive keys get a note, so the payload holds
// both a present and an absent note. For example, id "t-cred-0-k1" with Inactive gets note "old".
store::AccessKey make_key(const std::string& id, const std::string& credential_id,
                          store::AwsKeyStatus status) {
    store::AccessKey key;
    key.id = id;
    key.credential_id = credential_id;
    key.access_key_id = "AKIA" + id;
    key.aws_status = status;
    key.secret_available = true;
    key.created_at = std::string(kTime);
    key.note =
        status == store::AwsKeyStatus::Inactive ? std::optional<std::string>("old") : std::nullopt;
    return key;
}

// The stored value is the base64 of `text`, which `plaintexts_of` decodes again.
PlainSecret plain(std::string id, std::string_view kind, std::string ref_id,
                  std::string_view text) {
    return {std::move(id), std::string(kind), std::move(ref_id),
            SecretString(base64_encode(as_bytes(text)))};
}

}  // namespace

// Always builds two workspaces, two accounts and two buckets, whatever `credentials` is. Each
// credential adds two keys and two key secrets. With the default of 3 there are 2 account secrets
// plus 6 key secrets, 8 in total.
BackupPayload sample_payload(std::string_view tag_view, int credentials) {
    const std::string tag(tag_view);
    BackupPayload payload;
    payload.exported_at = std::string(kTime);
    // Workspace 0 carries the optional description and colour and a static-key account. Workspace
    // 1 leaves them empty and uses an assume-role account over a profile, so both shapes of each
    // field are covered.
    for (int w = 0; w < 2; ++w) {
        const std::string n = std::to_string(w);
        store::Workspace workspace{tag + "-ws-" + n,
                                   tag + " workspace " + n,
                                   w == 0 ? std::optional<std::string>("first") : std::nullopt,
                                   w == 0 ? std::optional<std::string>("#00ff00") : std::nullopt,
                                   std::string(kTime),
                                   std::string(kTime)};
        payload.workspaces.push_back(workspace);

        store::AwsAccount account;
        account.id = tag + "-acc-" + n;
        account.workspace_id = workspace.id;
        account.display_name = tag + " account " + n;
        account.region = "eu-central-1";
        account.status = store::AccountStatus::Connected;
        account.status_message = "connected since noon";
        account.is_root_identity = w == 1;
        account.created_at = account.updated_at = std::string(kTime);
        if (w == 0) {
            account.account_id = "210987654321";
            account.auth_method.method = store::AuthMethod::StaticKeys{"AKIA" + tag, true};
            account.permission_checks = {{"iam:CreateUser", store::PermissionDecision::Denied}};
        } else {
            store::AuthMethod::AssumeRole role;
            role.base = store::AuthMethod{store::AuthMethod::Profile{"ops"}};
            role.role_arn = "arn:aws:iam::210987654321:role/" + tag;
            role.mfa_serial = "arn:aws:iam::210987654321:mfa/me";
            account.auth_method.method = std::move(role);
        }
        // Each account gets one secret whose reference id is the account's id.
        payload.secrets.push_back(plain(tag + "-sec-acc-" + n, store::kAccountSecret, account.id,
                                        "{\"secret\":\"account " + tag + n + "\"}"));
        payload.accounts.push_back(std::move(account));

        store::CachedBucket bucket;
        // Built from the same string as the account id above, so each bucket points at the account
        // made in the same pass.
        bucket.account_pk = tag + "-acc-" + n;
        bucket.name = tag + "-bucket-" + n;
        bucket.accessible = w == 0 ? "accessible" : "forbidden";
        bucket.region = "eu-central-1";
        bucket.tags =
            w == 0 ? std::optional<std::vector<store::TagPair>>({{"team", tag}}) : std::nullopt;
        bucket.fetched_at = "2020-01-01T00:00:00Z";
        payload.buckets.push_back(std::move(bucket));
    }
    for (int c = 0; c < credentials; ++c) {
        const std::string n = std::to_string(c);
        store::CredentialRecord record;
        record.id = tag + "-cred-" + n;
        // Credentials alternate between the two workspaces by parity.
        record.workspace_id = tag + "-ws-" + std::to_string(c % 2);
        // Every third credential (c = 2, 5, …) has an empty account_pk. For example, c = 2 gives
        // "" and c = 3 gives tag + "-acc-1".
        record.account_pk = c % 3 == 2 ? "" : tag + "-acc-" + std::to_string(c % 2);
        record.aws_account_id = "210987654321";
        record.metadata.name = tag + " credential " + n;
        record.metadata.environment = store::Environment::Production;
        record.metadata.owner = "team " + tag;
        record.user_name = "orvane-" + tag + "-" + n;
        record.policy_name = record.user_name + "-policy";
        record.policy_config.buckets = {{"bucket-" + n, {"in/"}}};
        record.policy_config.actions = {"s3:GetObject", "s3:PutObject"};
        record.policy_document = R"({"Version":"2012-10-17","Statement":[]})";
        record.policy_hash = std::string(64, 'a');
        record.provision_state = store::ProvisionState::Complete;
        record.remote_state = store::RemoteState::Present;
        record.policy_state = store::PolicyState::InSync;
        record.ownership_marker = "marker-" + record.id;
        record.created_at = record.updated_at = std::string(kTime);
        // Inactive comes first, so each credential's keys are "-k1" (inactive) and then "-k2"
        // (active). Each key's secret id is the key id plus "-secret".
        for (const auto status : {store::AwsKeyStatus::Inactive, store::AwsKeyStatus::Active}) {
            const std::string key_id =
                record.id + (status == store::AwsKeyStatus::Active ? "-k2" : "-k1");
            record.keys.push_back(make_key(key_id, record.id, status));
            payload.secrets.push_back(plain(key_id + "-secret", store::kAwsSecretAccessKey, key_id,
                                            "secret/" + key_id + "/wJalrXUtnFEMI"));
        }
        payload.credentials.push_back(std::move(record));
    }
    // Three events: the first records a workspace creation, and only the third fails and carries
    // an error.
    for (int e = 0; e < 3; ++e) {
        app::AuditEvent event;
        event.id = tag + "-evt-" + std::to_string(e);
        // The day is e + 1 written as one digit.
        event.ts = "2026-01-0" + std::to_string(e + 1) + "T00:00:00Z";
        event.action = e == 0 ? "workspace.created" : "credential.provisioned";
        event.success = e != 2;
        event.error = e == 2 ? std::optional<std::string>("denied") : std::nullopt;
        event.details = json::Value::object({{"n", e}});
        payload.audit.push_back(std::move(event));
    }
    payload.settings.auto_lock_minutes = 1441;  // beyond what settings_update accepts
    payload.settings.theme = "light";
    payload.settings.biometric_unlock_enabled = true;
    return payload;
}

// Any secret that is not valid base64 throws. The result is keyed by secret id, so a repeated id
// keeps the last plaintext.
std::map<std::string, std::string> plaintexts_of(const BackupPayload& payload) {
    std::map<std::string, std::string> out;
    for (const auto& secret : payload.secrets) {
        auto bytes = base64_decode(secret.value.view());
        if (!bytes)
            throw std::runtime_error("sample secret is not base64");
        out[secret.id] = fixture::text_of(*bytes);
    }
    return out;
}

std::string sealed_bytes(const BackupPayload& payload, std::string_view password) {
    // Only the fresh salt is kept. The costs come from the fast fixture parameters. The file
    // records these parameters, so opening it later derives with the same cheap costs.
    auto params = new_kdf_params();
    if (!params)
        throw std::runtime_error("no random salt");
    KdfParams cheap = fixture::fast_kdf_params(params->salt);
    auto file = seal_backup_payload(payload, cheap, as_bytes(password));
    if (!file)
        throw std::runtime_error(file.error().text());
    return write_backup_file_bytes(file.value());
}

// Seals `text` directly with no payload serialization. This lets tests feed the reader content
// that is sealed correctly but is not a valid payload.
std::string sealed_text_bytes(std::string_view text, std::string_view password) {
    BackupFile file;
    file.created_at = "2026-12-17T03:00:00.5+00:00";
    file.kdf = fixture::fast_kdf_params();
    auto key = derive_key(file.kdf, as_bytes(password));
    if (!key)
        throw std::runtime_error(key.error().text());
    // The associated data is computed from the same kdf and created_at that are written into the
    // envelope below.
    auto blob = seal_blob(KeyView(key->data(), kKeySize), as_bytes(text),
                          backup_associated_data(file.kdf, file.created_at));
    if (!blob)
        throw std::runtime_error(blob.error().text());
    file.payload = blob.value();
    return write_backup_file_bytes(file);
}

// Throws when the bytes are not JSON.
json::Value envelope_of(const std::string& bytes) {
    auto parsed = json::parse(bytes);
    if (!parsed)
        throw std::runtime_error("backup bytes are not JSON");
    return std::move(parsed).value();
}

// Writes one line per row, such as "settings key=… value=…", with the tables in the listed order
// and the rows sorted by each table's key. Equal stores therefore give equal strings.
std::string store_dump(store::Connection& conn) {
    struct Table {
        std::string_view name;
        std::string_view order;
        std::vector<std::string_view> skipped;
    };
    // The skipped columns are the ones a restore fills in anew, so they would differ between
    // otherwise equal stores.
    const Table tables[] = {
        {"workspaces", "id", {}},
        {"aws_accounts", "id", {}},
        {"credentials", "id", {}},
        {"access_keys", "id", {}},
        {"bucket_cache", "account_pk, name", {"fetched_at"}},
        {"secrets", "id", {"blob", "created_at"}},
        {"settings", "key", {}},
    };
    std::string out;
    for (const auto& table : tables) {
        auto stmt = conn.prepare("SELECT * FROM " + std::string(table.name) + " ORDER BY " +
                                 std::string(table.order));
        if (!stmt)
            throw std::runtime_error(stmt.error().text());
        sqlite3_stmt* raw = stmt->handle();
        while (stmt->step().value()) {
            out += table.name;
            for (int i = 0; i < sqlite3_column_count(raw); ++i) {
                const std::string_view column = sqlite3_column_name(raw, i);
                if (std::find(table.skipped.begin(), table.skipped.end(), column) !=
                    table.skipped.end())
                    continue;
                const unsigned char* text = sqlite3_column_text(raw, i);
                out += " ";
                out += column;
                out += "=";
                // SQL NULL is written as the word NULL.
                out += text ? reinterpret_cast<const char*>(text) : "NULL";
            }
            out += "\n";
        }
    }
    return out;
}

void write_text(const std::filesystem::path& path, std::string_view text) {
    // Opened in binary and truncating mode, so the file ends up holding exactly `text`.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string run_command(const std::string& command, int& status) {
    std::string out;
    // The pclose deleter closes the pipe if reading throws.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) {
        status = -1;
        return out;
    }
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
        out.append(buffer.data(), n);
    // The pipe is released before pclose is called, so the deleter does not close it a second
    // time. `status` receives pclose's wait status, or -1 when popen failed.
    status = ::pclose(pipe.release());
    return out;
}

bool python_crypto_available() {
    int status = -1;
    // True only when python3 runs and can import the argon2 module of the cryptography package.
    // Its error output is discarded.
    run_command("python3 -c 'import cryptography.hazmat.primitives.kdf.argon2' 2>/dev/null",
                status);
    return status == 0;
}

std::string backup_tool_path() {
    // Resolved against the source directory fixed at compile time, not the working directory.
    return std::string(ORVANE_SOURCE_DIR) + "/tests/vault/backup_tool.py";
}

}  // namespace orvane::vault::backup_fixture
