#include "vault/backup_file.hpp"

#include <algorithm>
#include <ctime>

#include "store/tagged.hpp"
#include "vault/base64.hpp"

namespace orvane::vault {
namespace {

std::string quoted(std::string_view text) {
    std::string out;
    json::write_quoted(out, text);
    return out;
}

// The part of one secret's object that precedes its value:
// `{"id":..,"kind":..,"refId":..,"value":`.
std::string plain_secret_head(const PlainSecret& secret) {
    return "{\"id\":" + quoted(secret.id) + ",\"kind\":" + quoted(secret.kind) +
           ",\"refId\":" + quoted(secret.ref_id) + ",\"value\":";
}

// Every value the program writes is base64 and goes into the text as it is. A value read from
// a damaged payload may hold anything (the restore refuses it); such a value is escaped like
// any other text, so the payload written again still reads back the same.
bool writes_as_is(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\';
    });
}

SecretString escaped_value(std::string_view value) {
    std::string out;
    json::write_quoted(out, value);
    return SecretString(std::move(out));
}

std::optional<json::Error> read_secret_text(const json::Value& value, SecretString& out) {
    if (!value.is_string())
        return json::invalid_type(value, "a string");
    out = SecretString(std::string_view(value.as_string()));
    return std::nullopt;
}

// Wipes the strings of a parsed payload on every path out of its reader.
struct StringWiper {
    json::Value& value;
    ~StringWiper() { store::wipe_strings(value); }
};

std::optional<json::Error> read_payload(const json::Value& value, BackupPayload& out) {
    BackupPayload payload;
    json::StructReader reader(value, "BackupPayload",
                              {"payloadVersion", "exportedAt", "workspaces", "accounts",
                               "credentials", "secrets", "audit", "settings", "buckets"});
    reader.required("payloadVersion", payload.payload_version);
    reader.required("exportedAt", payload.exported_at);
    reader.required("workspaces", payload.workspaces);
    reader.required("accounts", payload.accounts);
    reader.custom("credentials", true,
                  [&](const json::Value& v) { return json::read(v, payload.credentials); });
    reader.custom("secrets", true,
                  [&](const json::Value& v) { return read_plain_secret_list(v, payload.secrets); });
    reader.required("audit", payload.audit);
    reader.required("settings", payload.settings);
    reader.custom("buckets", true,
                  [&](const json::Value& v) { return json::read(v, payload.buckets); });
    if (auto error = reader.finish())
        return error;
    out = std::move(payload);
    return std::nullopt;
}

}  // namespace

std::string backup_associated_data(const KdfParams& params, std::string_view created_at) {
    return json::write(json::Value::object({{"magic", kBackupMagic},
                                            {"version", kBackupVersion},
                                            {"kdf", serialize_kdf_params(params)},
                                            {"created_at", created_at}}));
}

std::string write_backup_file_bytes(const BackupFile& file) {
    return json::write(json::Value::object({{"magic", file.magic},
                                            {"version", file.version},
                                            {"created_at", file.created_at},
                                            {"kdf", serialize_kdf_params(file.kdf)},
                                            {"payload", to_json(file.payload)}}));
}

std::optional<json::Error> read(const json::Value& value, BackupFile& out) {
    BackupFile file;
    json::StructReader reader(value, "BackupFile",
                              {"magic", "version", "created_at", "kdf", "payload"});
    reader.required("magic", file.magic);
    reader.required("version", file.version);
    reader.required("created_at", file.created_at);
    reader.required("kdf", file.kdf);
    reader.required("payload", file.payload);
    if (auto error = reader.finish())
        return error;
    out = std::move(file);
    return std::nullopt;
}

Result<BackupFile> parse_backup_file(std::string_view bytes) {
    BackupFile file;
    // The reader's own message would only describe the damage; the user learns what it means.
    if (json::read_text(bytes, file))
        return AppError::validation(std::string(kNotABackup));
    return file;
}

std::optional<json::Error> read(const json::Value& value, PlainSecret& out) {
    PlainSecret secret;
    json::StructReader reader(value, "PlainSecret", {"id", "kind", "refId", "value"});
    reader.required("id", secret.id);
    reader.required("kind", secret.kind);
    reader.required("refId", secret.ref_id);
    reader.custom("value", true,
                  [&](const json::Value& v) { return read_secret_text(v, secret.value); });
    if (auto error = reader.finish())
        return error;
    out = std::move(secret);
    return std::nullopt;
}

std::optional<json::Error> read_plain_secret_list(const json::Value& value,
                                                  std::vector<PlainSecret>& out) {
    return json::read(value, out);
}

std::size_t plain_secrets_size(const std::vector<PlainSecret>& secrets) {
    std::size_t size = std::string_view("\"secrets\":[]").size();
    for (const auto& secret : secrets) {
        const std::string_view value = secret.value.view();
        const std::size_t quoted =
            writes_as_is(value) ? value.size() + 2 : escaped_value(value).size();
        size += plain_secret_head(secret).size() + quoted + 1;  // the closing brace
    }
    if (!secrets.empty())
        size += secrets.size() - 1;  // the commas between entries
    return size;
}

void serialize_plain_secrets(const std::vector<PlainSecret>& secrets, std::string& out) {
    out += "\"secrets\":[";
    bool first = true;
    for (const auto& secret : secrets) {
        if (!first)
            out += ',';
        first = false;
        out += plain_secret_head(secret);
        const std::string_view value = secret.value.view();
        if (writes_as_is(value)) {
            // Straight into the reserved buffer: no copy of the secret is made.
            out += '"';
            out += value;
            out += '"';
        } else {
            out += escaped_value(value).view();
        }
        out += '}';
    }
    out += ']';
}

SecretString serialize_backup_payload(const BackupPayload& payload) {
    auto accounts = json::Value::array();
    accounts.items().reserve(payload.accounts.size());
    for (const auto& account : payload.accounts) accounts.push_back(json::to_json(account));

    // The sections without secrets are written on their own; only the secrets go straight
    // into the final buffer, which is sized first so it never moves.
    const std::string head = "{\"payloadVersion\":" + std::to_string(payload.payload_version) +
                             ",\"exportedAt\":" + quoted(payload.exported_at) +
                             ",\"workspaces\":" + json::write(json::to_json(payload.workspaces)) +
                             ",\"accounts\":" + json::write(accounts) +
                             ",\"credentials\":" + json::write(json::to_json(payload.credentials)) +
                             ",";
    const std::string tail = ",\"audit\":" + json::write(json::to_json(payload.audit)) +
                             ",\"settings\":" + json::write(json::to_json(payload.settings)) +
                             ",\"buckets\":" + json::write(json::to_json(payload.buckets)) + "}";

    std::string text;
    text.reserve(head.size() + plain_secrets_size(payload.secrets) + tail.size());
    text += head;
    serialize_plain_secrets(payload.secrets, text);
    text += tail;
    return SecretString(std::move(text));
}

Expected<BackupPayload, json::Error> deserialize_backup_payload(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed)
        return std::move(parsed).error();
    StringWiper wiper{parsed.value()};
    BackupPayload payload;
    if (auto error = read_payload(parsed.value(), payload))
        return std::move(*error);
    return payload;
}

Result<BackupFile> seal_backup_payload(const BackupPayload& payload, const KdfParams& params,
                                       std::span<const std::uint8_t> password) {
    ORVANE_TRY_ASSIGN(const SecretBytes key, derive_key(params, password));
    BackupFile file;
    file.created_at = clock::format_offset(clock::now());
    file.kdf = params;
    const SecretString text = serialize_backup_payload(payload);
    const std::string associated_data = backup_associated_data(params, file.created_at);
    ORVANE_TRY_ASSIGN(file.payload, seal_blob(KeyView(key.data(), kKeySize), as_bytes(text.view()),
                                              associated_data));
    return file;
}

Result<BackupPayload> open_backup_payload(const BackupFile& file,
                                          std::span<const std::uint8_t> password) {
    if (file.magic != kBackupMagic)
        return AppError::validation(std::string(kNotABackup));
    if (file.version != kBackupVersion)
        return AppError::validation("Backup version " + std::to_string(file.version) +
                                    " is not supported by this build.");
    if (!costs_within_bounds(file.kdf))
        return AppError::validation(std::string(kNotABackup));
    ORVANE_TRY_ASSIGN(const SecretBytes key, derive_key(file.kdf, password));
    const std::string associated_data = backup_associated_data(file.kdf, file.created_at);
    auto plaintext = open_blob(KeyView(key.data(), kKeySize), file.payload, associated_data);
    if (!plaintext)
        return AppError::invalid_password();
    const std::string_view text(reinterpret_cast<const char*>(plaintext->data()),
                                plaintext->size());
    auto payload = deserialize_backup_payload(text);
    if (!payload)
        return json_error(payload.error().describe());
    return std::move(payload).value();
}

BackupPreview preview_of(const BackupPayload& payload, std::string created_at) {
    return {.created_at = std::move(created_at),
            .workspaces = payload.workspaces.size(),
            .accounts = payload.accounts.size(),
            .credentials = payload.credentials.size(),
            .secrets = payload.secrets.size(),
            .audit_events = payload.audit.size()};
}

std::string default_backup_file_name(clock::WallTime time) {
    const std::time_t seconds = clock::unix_seconds(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    return "orvane-backup-" + std::string(stamp) + "." + std::string(kBackupExtension);
}

}  // namespace orvane::vault
