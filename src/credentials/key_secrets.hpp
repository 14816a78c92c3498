#pragma once
// The stored secret access key of a credential's access key, opened with the data key.

#include <string_view>

#include "app/state.hpp"
#include "base/error.hpp"
#include "base/secret.hpp"
#include "store/credential_records.hpp"

namespace orvane::credentials {

// The key's secret access key. The database lock is released before the secret is opened; a
// key without a stored secret is not_found.
Result<SecretString> read_key_secret(app::AppState& state, std::string_view key_id);

// Whether a sealed secret is stored for the key row; the secret is not opened.
Result<bool> key_secret_stored(app::AppState& state, std::string_view key_id);

struct KeyWithSecret {
    store::AccessKey key;
    SecretString secret;
};
// The key's row, then read_key_secret for the key just read (two separate lock holds).
Result<KeyWithSecret> load_key_with_secret(app::AppState& state, std::string_view key_id);

}  // namespace orvane::credentials
