#pragma once
// store_new_key_secret: the one way the secret of a key just created in IAM is made durable
// (key row, sealed secret, read back and compared), with the one automatic undo of the
// program: a key whose secret cannot be kept is deactivated at once.

#include <string>

#include "app/state.hpp"
#include "base/error.hpp"
#include "iam/iam_api.hpp"
#include "iam/iam_records.hpp"
#include "store/credential_records.hpp"

namespace orvane::credentials {

// Stores the new key for the credential: on success the row is appended to the credential's
// keys and returned. On failure the key is deactivated in IAM, the credential (changed in
// place) is "secret_lost" and saved, "access_key.secret_persist_failed" is recorded, and the
// error is internal with the credential's new provision_error. The secret is wiped either way.
Result<store::AccessKey> store_new_key_secret(app::AppState& state, iam::IamApi& iam,
                                              store::CredentialRecord& credential,
                                              iam::NewAccessKey new_key);

// The local row of a key IAM has just created: active as IAM says, secret stored, ours.
Result<store::AccessKey> new_key_row(const store::CredentialRecord& credential,
                                     const iam::NewAccessKey& new_key);

// The same undo for a caller that cannot even begin storing (`store_error` says why): the
// secret is wiped, the key deactivated and recorded without its secret, the credential marked
// "secret_lost", saved and audited. Answers the internal error of the undo.
AppError abandon_new_key(app::AppState& state, iam::IamApi& iam,
                         store::CredentialRecord& credential, iam::NewAccessKey new_key,
                         const AppError& store_error);

}  // namespace orvane::credentials
