/*
 * Deletes one Secret Service password item, matched by its service and account attributes, without
 * blocking the caller. keychain_clear arms a timeout on the default main context, then hands a
 * heap ClearOperation to libsecret's asynchronous clear. Whichever comes first, the timeout or the
 * completion, reports the outcome, and the reported flag drops the other. The completion callback
 * frees the operation, and freeing it also removes a timer that is still pending.
 */
#include "desktop/keychain.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace orvane::desktop {

namespace {

// Items are matched by their attributes whatever schema stored them.
const SecretSchema* generic_password_schema() {
    static const SecretSchema schema = {
        "app.orvane.orvane.GenericPassword",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

struct ClearOperation {
    // The same cancellable goes to libsecret and is cancelled by the timeout, so a timed-out clear
    // is asked to stop.
    GCancellable* cancellable = g_cancellable_new();
    guint timer = 0;
    bool reported = false;
    std::function<void(KeychainOutcome)> done;

    ~ClearOperation() {
        if (timer)
            g_source_remove(timer);
        g_object_unref(cancellable);
    }
    void report(KeychainOutcome outcome) {
        if (reported)
            return;
        reported = true;
        if (done)
            done(outcome);
    }
};

gboolean on_time_limit(gpointer data) {
    auto* op = static_cast<ClearOperation*>(data);
    // Zeroed before returning G_SOURCE_REMOVE, so the destructor does not remove a source GLib has
    // already dropped.
    op->timer = 0;
    g_cancellable_cancel(op->cancellable);
    op->report(KeychainOutcome::TimedOut);
    return G_SOURCE_REMOVE;
}

void on_cleared(GObject*, GAsyncResult* result, gpointer data) {
    // libsecret always finishes the call, cancelled or not; the operation ends here.
    std::unique_ptr<ClearOperation> op(static_cast<ClearOperation*>(data));
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_finish(result, &error);
    if (error) {
        g_error_free(error);
        op->report(KeychainOutcome::Failed);
        return;
    }
    op->report(removed ? KeychainOutcome::Deleted : KeychainOutcome::Absent);
}

}  // namespace

void keychain_clear(std::string_view service, std::string_view account,
                    std::chrono::milliseconds limit, std::function<void(KeychainOutcome)> done) {
    auto op = std::make_unique<ClearOperation>();
    op->done = std::move(done);
    // The copies give the attribute values the terminating null that the varargs call reads up to,
    // which a string_view may lack.
    const std::string service_text(service);
    const std::string account_text(account);
    op->timer = g_timeout_add(static_cast<guint>(limit.count()), on_time_limit, op.get());
    GCancellable* cancellable = op->cancellable;
    secret_password_clear(generic_password_schema(), cancellable, on_cleared, op.release(),
                          "service", service_text.c_str(), "account", account_text.c_str(),
                          nullptr);
}

}  // namespace orvane::desktop
