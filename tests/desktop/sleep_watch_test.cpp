/*
 * Checks the sleep watch against a fake logind that is registered on a private D-Bus bus, which
 * the tests make the system bus through DBUS_SYSTEM_BUS_ADDRESS. FakeLogin1 answers Inhibit with
 * the write end of a pipe and keeps the read end, so a non-blocking read shows whether the watch
 * still holds its delay lock; emit broadcasts PrepareForSleep from whichever connection the test
 * picks. Each test registers the fake and owns the logind name before it starts the watch, and
 * unsets the variable afterwards because it is process-wide. Together the tests expect a delay
 * lock that is still held while the callback runs, is let go for sleep and is taken again after
 * waking, and they expect signals from other senders to be ignored.
 */
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "desktop/sleep_watch.hpp"
#include "gtk_support.hpp"
#include "private_bus.hpp"

namespace orvane::desktop {
namespace {

using namespace std::chrono_literals;
using testing::spin_until;

// Introspection for the only two members the fake serves: Inhibit takes four strings (read below
// as what, who, why and mode) and returns an "h", an index into the file-descriptor list sent with
// the reply.
constexpr const char* manager_xml = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="h" direction="out"/>
    </method>
    <signal name="PrepareForSleep"><arg type="b"/></signal>
  </interface>
</node>)";

// logind as far as the watch uses it: Inhibit hands out the write end of a pipe (the lock is held
// while any copy is open) and PrepareForSleep is emitted on demand.
class FakeLogin1 {
  public:
    explicit FakeLogin1(GDBusConnection* connection) : m_connection(connection) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(manager_xml, nullptr);
        // Only method calls are routed to the fake; the property get and set handlers are null.
        static const GDBusInterfaceVTable vtable = {&FakeLogin1::on_call, nullptr, nullptr, {}};
        m_registration =
            g_dbus_connection_register_object(m_connection, "/org/freedesktop/login1",
                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
    }
    ~FakeLogin1() {
        // `this` is the user data of every routed call, so the object is unregistered before the
        // fake goes away.
        g_dbus_connection_unregister_object(m_connection, m_registration);
        if (m_lock_read_end >= 0)
            close(m_lock_read_end);
    }

    // `from` decides the sender, so a test can emit from a connection that does not own the logind
    // name.
    void emit(GDBusConnection* from, bool going_to_sleep) {
        // A null destination broadcasts the signal to every matching subscriber.
        g_dbus_connection_emit_signal(from, nullptr, "/org/freedesktop/login1",
                                      "org.freedesktop.login1.Manager", "PrepareForSleep",
                                      g_variant_new("(b)", going_to_sleep), nullptr);
        // Flushing makes sure the signal has left this connection before the test starts spinning
        // the loop.
        g_dbus_connection_flush_sync(from, nullptr, nullptr);
    }

    // True once every copy of the last handed-out lock is closed.
    bool lock_released() const {
        char c;
        // A read of 0 is end of file, meaning every write end is closed; -1 with EAGAIN means some
        // copy is still open; with no lock handed out yet the answer is false.
        return m_lock_read_end >= 0 && read(m_lock_read_end, &c, 1) == 0;
    }

    // Counts only the Inhibit calls that got a handle back.
    int inhibit_calls = 0;
    std::string last_what;
    std::string last_mode;

  private:
    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        // `data` is the fake that was passed as user data at registration.
        auto* self = static_cast<FakeLogin1*>(data);
        if (std::string(method) != "Inhibit") {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.test.Error", "no");
            return;
        }
        const char *what, *who, *why, *mode;
        // "&s" borrows the strings from `parameters`, so the two that are kept are copied into
        // std::string straight away.
        g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
        self->last_what = what;
        self->last_mode = mode;
        int fds[2];
        // O_CLOEXEC keeps an exec'd child from inheriting either end; an inherited write end would
        // make the lock look held forever.
        if (pipe2(fds, O_CLOEXEC) != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.test.Error", "pipe");
            return;
        }
        // A new Inhibit replaces the pipe being watched, so lock_released always speaks about the
        // most recent lock.
        if (self->m_lock_read_end >= 0)
            close(self->m_lock_read_end);
        self->m_lock_read_end = fds[0];
        // Non-blocking: a read answers "still held" (EAGAIN) or "released" (end of file).
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        GUnixFDList* list = g_unix_fd_list_new();
        // The list holds a duplicate of the descriptor, so the local write end is closed next;
        // otherwise the test itself would keep the lock held.
        const int index = g_unix_fd_list_append(list, fds[1], nullptr);
        close(fds[1]);
        // The reply's "(h)" carries the index and the list carries the descriptor itself.
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation,
                                                                g_variant_new("(h)", index), list);
        g_object_unref(list);
        ++self->inhibit_calls;
    }

    GDBusConnection* m_connection;
    guint m_registration = 0;
    // -1 means no lock has been handed out yet.
    int m_lock_read_end = -1;
};

TEST(SleepWatch, LocksBeforeSleepThenReleasesTheDelayAndTakesItAgainAfterWaking) {
    testing::PrivateBus bus;
    ASSERT_TRUE(bus.running());
    GDBusConnection* login1 = bus.connect();
    ASSERT_NE(login1, nullptr);
    FakeLogin1 fake(login1);
    ASSERT_TRUE(testing::own_name(login1, "org.freedesktop.login1"));
    // Must be set before start, which connects to the system bus.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);

    int sleeps = 0;
    bool held_while_locking = false;
    // Stays null until start has returned, so the callback checks it before asking about the lock.
    SleepWatch* watch_ptr = nullptr;
    auto started = SleepWatch::start([&] {
        ++sleeps;
        // Records whether the delay lock was still held at the moment the callback ran.
        held_while_locking = watch_ptr && watch_ptr->holds_inhibitor();
    });
    ASSERT_TRUE(started.ok());
    auto watch = std::move(started).value();
    watch_ptr = watch.get();

    // The Inhibit reply arrives asynchronously; spinning the main loop lets the watch receive it.
    ASSERT_TRUE(spin_until([&] { return watch->holds_inhibitor(); }, 5000ms));
    EXPECT_EQ(fake.inhibit_calls, 1);
    EXPECT_EQ(fake.last_what, "sleep");
    EXPECT_EQ(fake.last_mode, "delay");
    EXPECT_FALSE(fake.lock_released());

    // PrepareForSleep(true): the callback runs once, and only then is the lock released.
    fake.emit(login1, true);
    ASSERT_TRUE(spin_until([&] { return sleeps == 1; }, 5000ms));
    EXPECT_TRUE(held_while_locking);
    EXPECT_FALSE(watch->holds_inhibitor());
    EXPECT_TRUE(fake.lock_released());

    // PrepareForSleep(false): a second Inhibit and no further callback.
    fake.emit(login1, false);
    ASSERT_TRUE(spin_until([&] { return watch->holds_inhibitor(); }, 5000ms));
    EXPECT_EQ(fake.inhibit_calls, 2);
    EXPECT_EQ(sleeps, 1);

    // Destroying the watch has to close its copy of the lock.
    watch.reset();
    EXPECT_TRUE(spin_until([&] { return fake.lock_released(); }, 2000ms));
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    g_object_unref(login1);
}

TEST(SleepWatch, IgnoresTheSignalFromAnyoneButLogind) {
    testing::PrivateBus bus;
    ASSERT_TRUE(bus.running());
    GDBusConnection* login1 = bus.connect();
    // A second connection that never owns the logind name.
    GDBusConnection* impostor = bus.connect();
    ASSERT_TRUE(login1 && impostor);
    FakeLogin1 fake(login1);
    ASSERT_TRUE(testing::own_name(login1, "org.freedesktop.login1"));
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);

    int sleeps = 0;
    auto watch = SleepWatch::start([&] { ++sleeps; });
    ASSERT_TRUE(watch.ok());
    ASSERT_TRUE(spin_until([&] { return watch.value()->holds_inhibitor(); }, 5000ms));

    fake.emit(impostor, true);
    fake.emit(login1, false);  // a marker: once it is handled, the impostor's came and went
    // The predicate is never true, so this just turns the loop for 300 ms while both signals are
    // delivered.
    spin_until([] { return false; }, 300ms);
    EXPECT_EQ(sleeps, 0);
    EXPECT_TRUE(watch.value()->holds_inhibitor());

    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    g_object_unref(impostor);
    g_object_unref(login1);
}

TEST(SleepWatch, WithoutASystemBusStartFailsAndSaysSo) {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orvane-test-bus", 1);
    auto watch = SleepWatch::start([] {});
    // Unset before the assertions, because a failing ASSERT returns early and would leave the
    // variable set for later tests.
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    ASSERT_FALSE(watch.ok());
    EXPECT_TRUE(watch.error().text().starts_with("no system bus: ")) << watch.error().text();
}

}  // namespace
}  // namespace orvane::desktop
