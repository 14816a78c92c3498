#include "store/secrets_table.hpp"

#include "base/clock.hpp"

namespace orvane::store {

Status upsert_secret_row(Connection& conn, std::string_view row_id, std::string_view kind,
                         std::string_view ref_id, const EncryptedBlob& blob) {
    const std::string blob_text = write_encrypted_blob(blob);
    const std::string created_at = clock::now_z();
    ORVANE_TRY_ASSIGN(auto statement,
                      conn.prepare("INSERT INTO secrets (id, kind, ref_id, blob, created_at) "
                                   "VALUES (?1, ?2, ?3, ?4, ?5)\n"
                                   "         ON CONFLICT(kind, ref_id) DO UPDATE SET id = "
                                   "excluded.id, blob = excluded.blob, created_at = "
                                   "excluded.created_at"));
    statement.bind_all(row_id, kind, ref_id, blob_text, created_at);
    return statement.run();
}

Result<std::optional<StoredSecret>> read_secret(Connection& conn, std::string_view kind,
                                                std::string_view ref_id) {
    ORVANE_TRY_ASSIGN(auto statement,
                      conn.prepare("SELECT id, blob FROM secrets WHERE kind = ?1 AND ref_id = ?2"));
    statement.bind_all(kind, ref_id);
    ORVANE_TRY_ASSIGN(const bool has_row, statement.step());
    if (!has_row)
        return std::optional<StoredSecret>{};
    const Row row = statement.row();
    ORVANE_TRY_ASSIGN(std::string id, row.text("id"));
    ORVANE_TRY_ASSIGN(std::string blob_text, row.text("blob"));
    auto blob = parse_encrypted_blob(blob_text);
    if (!blob)
        return json_error(blob.error().describe());
    return std::optional<StoredSecret>(StoredSecret{std::move(id), std::string(kind),
                                                    std::string(ref_id), std::move(blob).value()});
}

Status delete_secret(Connection& conn, std::string_view kind, std::string_view ref_id) {
    ORVANE_TRY_ASSIGN(auto statement,
                      conn.prepare("DELETE FROM secrets WHERE kind = ?1 AND ref_id = ?2"));
    statement.bind_all(kind, ref_id);
    return statement.run();
}

}  // namespace orvane::store
