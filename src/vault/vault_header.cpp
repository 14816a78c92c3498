/*
 * Keeps the vault header as JSON in a single-row table, and wraps or unwraps the data key under a
 * key derived from a password. wrap_data_key derives the key-encryption key and seals the data key
 * with associated data built from the KDF parameters. unwrap_data_key first checks the version and
 * the cost bounds, then derives, opens and checks the key length. save_vault_header and
 * load_vault_header write and read the row with id 1 as JSON text.
 */
#include "vault/vault_header.hpp"

#include "app/state.hpp"

namespace orvane::vault {
namespace {

constexpr std::string_view kVaultHeaderLabel = "orvane:vault-header:v1";

}  // namespace

json::Value to_json(const VaultHeader& header) {
    return json::Value::object({{"version", header.version},
                                {"kdf", serialize_kdf_params(header.kdf)},
                                {"wrapped_key", to_json(header.wrapped_key)},
                                {"created_at", header.created_at},
                                {"updated_at", header.updated_at}});
}

// Works on a local copy, so out changes only when all five members were read.
std::optional<json::Error> read(const json::Value& value, VaultHeader& out) {
    VaultHeader header;
    json::StructReader reader(value, "VaultHeader",
                              {"version", "kdf", "wrapped_key", "created_at", "updated_at"});
    reader.required("version", header.version);
    reader.required("kdf", header.kdf);
    reader.required("wrapped_key", header.wrapped_key);
    reader.required("created_at", header.created_at);
    reader.required("updated_at", header.updated_at);
    if (auto error = reader.finish())
        return error;
    out = std::move(header);
    return std::nullopt;
}

Expected<VaultHeader, json::Error> parse_vault_header(std::string_view text) {
    VaultHeader header;
    if (auto error = json::read_text(text, header))
        return std::move(*error);
    return header;
}

// Wrap and unwrap must build byte-identical text for the same parameters. Changing the member
// names, order or serialisation here would make every stored header fail with invalid_password.
std::string vault_header_associated_data(const KdfParams& params) {
    return json::write(json::Value::object({{"purpose", kVaultHeaderLabel},
                                            {"version", kVaultHeaderVersion},
                                            {"kdf", serialize_kdf_params(params)}}));
}

Result<EncryptedBlob> wrap_data_key(KeyView data_key, const KdfParams& params,
                                    std::span<const std::uint8_t> password) {
    ORVANE_TRY_ASSIGN(const SecretBytes kek, derive_key(params, password));
    const std::string ad = vault_header_associated_data(params);
    return seal_blob(KeyView(kek.data(), kKeySize), data_key, ad);
}

Result<SecretBytes> unwrap_data_key(const VaultHeader& header,
                                    std::span<const std::uint8_t> password) {
    // Checked first so that a header from a newer build costs no derivation at all.
    if (header.version != kVaultHeaderVersion)
        return AppError::crypto("vault format version " + std::to_string(header.version) +
                                " is not supported by this build");
    // Costs this high were never written by this program: the header was edited, which reads
    // as any other edit does, without a derivation that could run for years.
    if (!costs_within_bounds(header.kdf))
        return AppError::invalid_password();
    ORVANE_TRY_ASSIGN(const SecretBytes kek, derive_key(header.kdf, password));
    const std::string ad = vault_header_associated_data(header.kdf);
    // The associated data is rebuilt from the stored parameters. If their salt or costs differ
    // from the ones sealed in, opening fails.
    auto opened = open_blob(KeyView(kek.data(), kKeySize), header.wrapped_key, ad);
    // Whatever failed while opening, the user's answer is the same: the password is wrong.
    if (!opened)
        return AppError::invalid_password();
    // Opening succeeded but the plaintext is not a key. This is reported as a crypto error, not as
    // a wrong password.
    if (opened->size() != kKeySize)
        return AppError::crypto("invalid key length");
    return std::move(opened).value();
}

Status save_vault_header(store::Connection& conn, const VaultHeader& header) {
    const std::string text = json::write(to_json(header));
    ORVANE_TRY_ASSIGN(auto statement,
                      conn.prepare("INSERT INTO vault_header (id, header) VALUES (1, ?1)\n"
                                   "         ON CONFLICT(id) DO UPDATE SET header = "
                                   "excluded.header"));
    // The ON CONFLICT upsert keeps at most one header: a second save replaces the first row's
    // text.
    statement.bind(1, text);
    return statement.run();
}

Result<std::optional<VaultHeader>> load_vault_header(store::Connection& conn) {
    ORVANE_TRY_ASSIGN(auto statement, conn.prepare("SELECT header FROM vault_header WHERE id = 1"));
    ORVANE_TRY_ASSIGN(const bool has_row, statement.step());
    // No row means the vault was never initialised. Callers get an empty optional, not an error.
    if (!has_row)
        return std::optional<VaultHeader>{};
    ORVANE_TRY_ASSIGN(const std::string text, statement.row().text("header"));
    auto header = parse_vault_header(text);
    // A stored header that no longer parses becomes a JSON error carrying the parser's
    // description.
    if (!header)
        return json_error(header.error().describe());
    return std::optional<VaultHeader>(std::move(header).value());
}

Result<std::optional<VaultHeader>> load_vault_header(app::AppState& state) {
    return app::with_db(state, [](store::Connection& conn) { return load_vault_header(conn); });
}

}  // namespace orvane::vault
