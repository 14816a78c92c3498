#pragma once
// The rows of the `secrets` table: one sealed blob per (kind, ref_id), opened under its own row
// id (upsert_secret_row, read_secret, delete_secret).

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "store/db.hpp"
#include "store/encrypted_blob.hpp"

namespace orvane::store {

// The kinds of secret the program creates.
inline constexpr std::string_view kAwsSecretAccessKey = "aws_secret_access_key";
inline constexpr std::string_view kAccountSecret = "account_secret";

struct StoredSecret {
    std::string id;  // the row id: open the blob under this id, never under ref_id
    std::string kind;
    std::string ref_id;
    EncryptedBlob blob;
};

// Inserts the row, or replaces id, blob and created_at of the row for (kind, ref_id).
Status upsert_secret_row(Connection& conn, std::string_view row_id, std::string_view kind,
                         std::string_view ref_id, const EncryptedBlob& blob);
Result<std::optional<StoredSecret>> read_secret(Connection& conn, std::string_view kind,
                                                std::string_view ref_id);
// Deleting an absent secret succeeds.
Status delete_secret(Connection& conn, std::string_view kind, std::string_view ref_id);

}  // namespace orvane::store
