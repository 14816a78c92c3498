/*
 * Makes the secret of a freshly created IAM access key durable, and undoes the key if that fails.
 * store_new_key_secret builds the local row with new_key_row. persist_key then inserts the row,
 * seals the secret under a fresh secret-row id, upserts the blob and reads it back for a
 * constant-time comparison. Any failure goes to undo_new_key, which deactivates the key in IAM,
 * rewrites the row without a secret, marks the credential SecretLost, saves it and records an
 * audit event. abandon_new_key reaches the same undo when storing cannot even begin.
 */
#include "credentials/new_key_secret.hpp"

#include <openssl/crypto.h>

#include <optional>
#include <utility>

#include "app/audit.hpp"
#include "base/random.hpp"
#include "credentials/credential_store.hpp"
#include "credentials/key_secrets.hpp"
#include "credentials/provision_request.hpp"
#include "store/credentials_table.hpp"
#include "store/secrets_table.hpp"
#include "vault/secrets.hpp"

namespace orvane::credentials {

namespace {

// Set on the row only when IAM confirmed the deactivation.
constexpr std::string_view kDeactivatedNote =
    "Secret could not be stored locally; key deactivated for safety.";

// The length check comes first so that CRYPTO_memcmp, whose timing does not depend on where bytes
// differ, only ever sees buffers of equal length.
bool same_secret(const SecretString& stored, const SecretString& received) {
    return stored.size() == received.size() &&
           CRYPTO_memcmp(stored.str().data(), received.str().data(), stored.size()) == 0;
}

// Steps 2 to 7 of storing: the first failure is the store error that starts the undo.
Status persist_key(app::AppState& state, const store::AccessKey& row, const SecretString& secret) {
    // The row goes in before the secret, so any failure after this step leaves a row that
    // undo_new_key has to replace.
    ORVANE_TRY(app::with_db(
        state, [&](store::Connection& conn) { return store::insert_access_key(conn, row); }));
    // The same id is sealed into the blob and used as the secret row's key, which is what
    // read_key_secret later passes to open_secret.
    ORVANE_TRY_ASSIGN(std::string secret_row_id, random::uuid_v4());
    ORVANE_TRY_ASSIGN(store::EncryptedBlob blob,
                      vault::seal_secret(state.vault, secret_row_id, store::kAwsSecretAccessKey,
                                         vault::as_bytes(secret.view())));
    ORVANE_TRY(app::with_db(state, [&](store::Connection& conn) {
        return store::upsert_secret_row(conn, secret_row_id, store::kAwsSecretAccessKey, row.id,
                                        blob);
    }));
    // The read-back goes through the whole read path (database, vault open, UTF-8 check), so a
    // secret that was written but cannot be recovered also counts as a failure.
    ORVANE_TRY_ASSIGN(SecretString stored, read_key_secret(state, row.id));
    if (!same_secret(stored, secret))
        return AppError::crypto("verification of the stored secret failed");
    return {};
}

// Deactivate, rewrite the row, mark the credential, save, audit; answers the error to return.
AppError undo_new_key(app::AppState& state, iam::IamApi& iam, store::CredentialRecord& credential,
                      store::AccessKey row, const AppError& store_error) {
    // Deactivation is attempted even if the row never reached the database; its outcome decides
    // the row's status, its note and the message.
    const Status deactivated = iam.update_access_key(credential.user_name, row.access_key_id,
                                                     iam::KeyActivation::Inactive);
    // Both callers wipe the secret before calling the undo, so the row records that no secret is
    // kept.
    row.secret_available = false;
    if (deactivated.ok()) {
        row.aws_status = store::AwsKeyStatus::Inactive;
        row.deactivated_at = now_rfc3339();
        row.note = std::string(kDeactivatedNote);
    } else {
        // Unknown, because IAM may still hold the key active and nothing here can tell.
        row.aws_status = store::AwsKeyStatus::Unknown;
        row.deactivated_at.reset();
    }
    // Delete then insert: the row may be missing (the first insert failed) or stale.
    if (!row.id.empty())
        (void)app::with_db(state, [&](store::Connection& conn) -> Status {
            (void)store::delete_access_key_row(conn, row.id);
            (void)store::insert_access_key(conn, row);
            // The results of the delete and the insert are dropped and the lambda reports success,
            // so a failed rewrite never replaces the store error being reported.
            return {};
        });
    // The in-memory list is updated whether or not the database rewrite ran: any entry with the
    // same id is removed and the undone row appended.
    std::erase_if(credential.keys, [&](const store::AccessKey& key) { return key.id == row.id; });
    // Copied because row is moved into the list on the next line.
    const std::string access_key_id = row.access_key_id;
    credential.keys.push_back(std::move(row));

    const std::string store_text = app_error_display(store_error);
    std::string message =
        deactivated.ok()
            ? "The secret for key " + access_key_id + " could not be saved (" + store_text +
                  "). The key was deactivated. Delete it and create a replacement."
            : "The secret for key " + access_key_id + " could not be saved (" + store_text +
                  ") AND the key could not be deactivated (" +
                  app_error_display(deactivated.error()) + "). Deactivate or delete it manually.";
    // The credential is changed in place for the caller, and the result of the save is dropped, so
    // the error returned is always the one built here.
    credential.provision_state = store::ProvisionState::SecretLost;
    credential.provision_error = message;
    (void)save_credential(state, credential);

    // The audit event is marked failed and carries the store error's text, not the longer user
    // message.
    app::NewAuditEvent event =
        credential_event("access_key.secret_persist_failed", credential, access_key_id);
    event.success = false;
    event.error = store_text;
    app::record_audit(state, std::move(event));
    // The returned error's text is the same as the credential's new provision_error.
    return AppError::internal(std::move(message));
}

}  // namespace

// The uuid draw is the only step that can fail. created_at takes IAM's create date when IAM gave
// one, and otherwise the current time; last_verified_at is now, since IAM has just answered.
Result<store::AccessKey> new_key_row(const store::CredentialRecord& credential,
                                     const iam::NewAccessKey& new_key) {
    ORVANE_TRY_ASSIGN(std::string id, random::uuid_v4());
    const std::string now = now_rfc3339();
    store::AccessKey row;
    row.id = std::move(id);
    row.credential_id = credential.id;
    row.access_key_id = new_key.access_key_id;
    row.aws_status = new_key.status;
    row.secret_available = true;
    row.external = false;
    row.created_at = new_key.create_date.value_or(now);
    row.last_verified_at = now;
    return row;
}

AppError abandon_new_key(app::AppState& state, iam::IamApi& iam,
                         store::CredentialRecord& credential, iam::NewAccessKey new_key,
                         const AppError& store_error) {
    // The secret is wiped first, so no path through the undo keeps it.
    new_key.secret_access_key.wipe();
    auto row = new_key_row(credential, new_key);
    // A row fails only when no uuid could be drawn.
    if (row)
        return undo_new_key(state, iam, credential, std::move(row).value(), store_error);
    // Not even a row id could be drawn: the key is still deactivated and reported.
    store::AccessKey bare;
    // With an empty id, undo_new_key skips the database rewrite, but the key still goes into
    // credential.keys and the credential is still marked and audited.
    bare.credential_id = credential.id;
    bare.access_key_id = new_key.access_key_id;
    bare.created_at = new_key.create_date.value_or(now_rfc3339());
    return undo_new_key(state, iam, credential, std::move(bare), store_error);
}

Result<store::AccessKey> store_new_key_secret(app::AppState& state, iam::IamApi& iam,
                                              store::CredentialRecord& credential,
                                              iam::NewAccessKey new_key) {
    // The received secret lives only in new_key's wiping buffer and dies with this frame.
    auto row = new_key_row(credential, new_key);
    // The uuid error becomes the store error; abandon_new_key wipes the secret that is still held
    // in new_key.
    if (!row)
        return abandon_new_key(state, iam, credential, std::move(new_key), row.error());
    const Status stored = persist_key(state, *row, new_key.secret_access_key);
    // Wiped on both outcomes, before any undo talks to IAM.
    new_key.secret_access_key.wipe();
    if (!stored)
        return undo_new_key(state, iam, credential, std::move(row).value(), stored.error());
    // A clone goes into the credential's keys and the original row is returned; both have
    // secret_available set.
    credential.keys.push_back(store::clone_access_key(*row));
    return std::move(row).value();
}

}  // namespace orvane::credentials
