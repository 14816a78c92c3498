/*
 * Holds a logind delay inhibitor so that work can run before the system suspends. start opens a
 * private system bus connection, and the constructor subscribes to PrepareForSleep and asks for
 * the first inhibitor. On a true signal the callback runs the handler and then closes the
 * inhibitor's descriptor, which lets sleep go ahead; on a false signal after resume it asks for a
 * new one. Inhibit replies arrive asynchronously and carry a shared alive flag, so a reply that
 * lands after destruction only closes the descriptor it received.
 */
#include "desktop/sleep_watch.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdlib>

namespace orvane::desktop {

namespace {

constexpr const char* login1_name = "org.freedesktop.login1";
constexpr const char* login1_path = "/org/freedesktop/login1";
constexpr const char* login1_manager = "org.freedesktop.login1.Manager";
constexpr const char* default_system_bus = "unix:path=/run/dbus/system_bus_socket";
constexpr int call_timeout_ms = 2000;

}  // namespace

struct SleepWatch::Callbacks {
    static void on_prepare_for_sleep(GDBusConnection*, const char*, const char*, const char*,
                                     const char*, GVariant* parameters, gpointer data) {
        auto* self = static_cast<SleepWatch*>(data);
        // A signal whose parameters have any other shape is ignored.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
            return;
        gboolean going_to_sleep = FALSE;
        g_variant_get(parameters, "(b)", &going_to_sleep);
        if (going_to_sleep) {
            if (self->m_on_sleep)
                self->m_on_sleep();
            self->release_inhibitor();
        } else {
            self->take_inhibitor();
        }
    }

    struct InhibitCall {
        SleepWatch* watch;
        std::shared_ptr<bool> alive;
    };

    static void on_inhibit_reply(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<InhibitCall> call(static_cast<InhibitCall*>(data));
        GUnixFDList* fds = nullptr;
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source),
                                                                          &fds, result, &error);
        if (!reply) {
            spdlog::warn("no sleep inhibitor from logind: {}", error ? error->message : "");
            if (error)
                g_error_free(error);
            return;
        }
        gint32 index = -1;
        g_variant_get(reply, "(h)", &index);
        g_variant_unref(reply);
        // The reply's handle is an index into the attached descriptor list, not a descriptor;
        // g_unix_fd_list_get returns a new duplicate, which this code must close.
        const int fd = fds ? g_unix_fd_list_get(fds, index, nullptr) : -1;
        if (fds)
            g_object_unref(fds);
        // A reply for a destroyed watch, or one that arrives after another Inhibit already
        // succeeded, closes its descriptor, so only one inhibitor is kept.
        if (!*call->alive || call->watch->m_inhibitor >= 0) {
            if (fd >= 0)
                close(fd);
            return;
        }
        call->watch->m_inhibitor = fd;
    }
};

Result<std::unique_ptr<SleepWatch>> SleepWatch::start(std::function<void()> on_sleep) {
    const char* configured = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // An unset or empty variable falls back to the standard socket path.
    const char* address = configured && *configured ? configured : default_system_bus;
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        std::string text = error ? error->message : "unknown failure";
        if (error)
            g_error_free(error);
        return AppError::internal("no system bus: " + text);
    }
    // Keeps the process running if the system bus connection closes.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return std::make_unique<SleepWatch>(bus, std::move(on_sleep));
}

SleepWatch::SleepWatch(GDBusConnection* bus, std::function<void()> on_sleep)
    : m_bus(bus), m_on_sleep(std::move(on_sleep)), m_alive(std::make_shared<bool>(true)) {
    m_subscription = g_dbus_connection_signal_subscribe(
        m_bus, login1_name, login1_manager, "PrepareForSleep", login1_path, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, Callbacks::on_prepare_for_sleep, this, nullptr);
    take_inhibitor();
}

SleepWatch::~SleepWatch() {
    *m_alive = false;
    g_dbus_connection_signal_unsubscribe(m_bus, m_subscription);
    release_inhibitor();
    g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
    g_object_unref(m_bus);
}

void SleepWatch::take_inhibitor() {
    // Skips the call while an inhibitor is held; if a second call is made before the first reply
    // lands, on_inhibit_reply resolves the overlap.
    if (m_inhibitor >= 0)
        return;
    auto call = std::make_unique<Callbacks::InhibitCall>(Callbacks::InhibitCall{this, m_alive});
    g_dbus_connection_call_with_unix_fd_list(
        m_bus, login1_name, login1_path, login1_manager, "Inhibit",
        g_variant_new("(ssss)", "sleep", "Orvane", "Lock the vault before the system sleeps",
                      "delay"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr,
        Callbacks::on_inhibit_reply, call.release());
}

void SleepWatch::release_inhibitor() {
    if (m_inhibitor < 0)
        return;
    close(m_inhibitor);
    m_inhibitor = -1;
}

}  // namespace orvane::desktop
