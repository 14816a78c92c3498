#include "desktop/desktop_app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/lock_triggers.hpp"
#include "app/startup.hpp"
#include "app/state.hpp"
#include "app/tasks.hpp"
#include "command_registry.hpp"
#include "desktop/app_context.hpp"
#include "desktop/app_window.hpp"
#include "desktop/assets.hpp"
#include "desktop/delivery_thread.hpp"
#include "desktop/gtk_platform.hpp"
#include "desktop/main_thread.hpp"
#include "desktop/sleep_watch.hpp"
#include "desktop/updater.hpp"

namespace orvane::desktop {

namespace {

constexpr int setup_failure_status = 101;
// What GLib's option parser and most programs answer for a command line they cannot use.
constexpr int usage_status = 2;
constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

// Builds the application context (identity, policy, icon, asset table) on a thread with an
// 8 MiB stack of its own and waits for it; the main thread's stack is left alone.
void build_context_on_large_stack() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_stack_size);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attributes,
        [](void*) -> void* {
            (void)application_context();
            (void)window_icon();
            (void)page_content_security_policy();
            return nullptr;
        },
        nullptr);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::abort();
    }
    pthread_join(thread, nullptr);
}

gboolean on_terminate_signal(gpointer) {
    spdlog::info("termination signal received; closing");
    gtk_main_quit();
    return G_SOURCE_CONTINUE;
}

enum class Request { Run, Help, Version, Refuse };

struct Options {
    Request request = Request::Run;
    AutomationMode automation = AutomationMode::Off;
    std::string refusal;  // why the command line was refused
};

// Reads our switches and GTK's own (--display and the like, applied when GTK starts) with
// GLib's option parser. Anything else, an unknown option or a stray argument, is refused
// before the program does anything at all.
Options read_options(int& argc, char**& argv) {
    gboolean help = FALSE;
    gboolean version = FALSE;
    gboolean automation = FALSE;
    const GOptionEntry entries[] = {
        {"help", 'h', 0, G_OPTION_ARG_NONE, &help, nullptr, nullptr},
        {"version", 'V', 0, G_OPTION_ARG_NONE, &version, nullptr, nullptr},
        {"automation", 0, 0, G_OPTION_ARG_NONE, &automation, nullptr, nullptr},
        {},
    };
    GOptionContext* context = g_option_context_new(nullptr);
    // The usage is our own text; left over words are judged below, in our own words.
    g_option_context_set_help_enabled(context, FALSE);
    g_option_context_set_ignore_unknown_options(context, TRUE);
    g_option_context_add_main_entries(context, entries, nullptr);
    // GTK's switches only: the display is opened later, and not at all for help or version.
    g_option_context_add_group(context, gtk_get_option_group(FALSE));
    GError* error = nullptr;
    const bool parsed = g_option_context_parse(context, &argc, &argv, &error);
    g_option_context_free(context);

    Options options;
    options.automation = automation ? AutomationMode::On : AutomationMode::Off;
    if (!parsed) {
        options.request = Request::Refuse;
        options.refusal = error ? error->message : "cannot read the command line";
        if (error)
            g_error_free(error);
        return options;
    }
    if (argc > 1) {
        const std::string word(argv[1]);
        options.request = Request::Refuse;
        options.refusal = word.size() > 1 && word.starts_with('-') ? "unknown option " + word
                                                                   : "unexpected argument " + word;
        return options;
    }
    if (help)
        options.request = Request::Help;
    else if (version)
        options.request = Request::Version;
    return options;
}

void print_help(std::ostream& out) {
    const Identity& identity = application_context().identity;
    out << "Usage: " << identity.package_name << " [OPTION...]\n"
        << identity.display_name << ": " << identity.description << ".\n"
        << "\n"
        << "Options:\n"
        << "  -h, --help      show this help and exit\n"
        << "  -V, --version   show the version and exit\n"
        << "  --automation    let WebKitWebDriver drive the window (tests)\n"
        << "  --display=DISPLAY and GTK's other options are taken as GTK takes them\n"
        << "\n"
        << "One instance runs per user: a second start brings its window to the front.\n"
        << "The vault lives in $XDG_DATA_HOME/" << identity.identifier << "\n"
        << "(by default ~/.local/share/" << identity.identifier << ").\n"
        << "ORVANE_LOG sets the log filter (default \"warn,orvane_lib=info\");\n"
        << "NO_COLOR turns colours off.\n";
}

void print_version() {
    const Identity& identity = application_context().identity;
    std::cout << identity.package_name << ' ' << identity.version << '\n'
              << "Written by " << identity.authors << ".\n";
}

// Owns the application's name on the session bus. A second start finds it taken, asks the
// running instance to show its window and ends; an automated session (tests, benchmarks) runs
// beside others on purpose, with a data directory of its own.
//
// The registration (a connection to the bus and a name request, several round trips) runs on
// a thread of its own while the main thread builds the window and starts its first load; the
// answer is awaited before any data is opened. A plain GApplication is enough for this: the
// window runs its own loop, and GTK's subclass would add session-manager round trips to the
// registration and warn at exit that it was never unregistered by g_application_run.
class SingleInstance {
  public:
    enum class Role { Primary, Remote };

    explicit SingleInstance(AutomationMode automation)
        : m_app(g_application_new(std::string(application_context().identity.identifier).c_str(),
                                  automation == AutomationMode::On ? G_APPLICATION_NON_UNIQUE
                                                                   : G_APPLICATION_DEFAULT_FLAGS)) {
        // Calls from other instances are dispatched on the main loop: the registering thread
        // pushes no context of its own, so GLib exports the application on the default one.
        m_registering = std::thread([this] { m_role = claim(); });
    }
    ~SingleInstance() {
        role();
        g_signal_handlers_disconnect_by_data(m_app, this);
        g_object_unref(m_app);
    }
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Waits for the registration's answer.
    Role role() {
        if (m_registering.joinable())
            m_registering.join();
        return m_role;
    }

    // A remote start asks the running instance for its window, and makes sure the request has
    // left before this process does.
    void hand_over() {
        g_application_activate(m_app);
        if (GDBusConnection* bus = g_application_get_dbus_connection(m_app))
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }

    // Later starts raise `window`.
    void serve(AppWindow& window) {
        g_signal_connect(m_app, "activate", G_CALLBACK(on_activate), &window);
    }
    void stop_serving(AppWindow& window) { g_signal_handlers_disconnect_by_data(m_app, &window); }

  private:
    // Without a session bus GLib runs the application as a lone instance, which is all a
    // session without one can have.
    Role claim() {
        GError* error = nullptr;
        if (!g_application_register(m_app, nullptr, &error)) {
            spdlog::warn("cannot register on the session bus ({}); running unchecked",
                         error ? error->message : "unknown failure");
            if (error)
                g_error_free(error);
            return Role::Primary;
        }
        return g_application_get_is_remote(m_app) ? Role::Remote : Role::Primary;
    }

    static void on_activate(GApplication*, gpointer data) {
        spdlog::info("another start asked for the window; bringing it to the front");
        static_cast<AppWindow*>(data)->present();
    }

    GApplication* m_app;
    Role m_role = Role::Primary;
    std::thread m_registering;
};

// The release found by the page's last update check, which download-and-install then fetches.
class UpdateOffer {
  public:
    void set(std::optional<Release> release) {
        std::lock_guard lock(m_mutex);
        m_release = std::move(release);
    }
    std::optional<Release> get() {
        std::lock_guard lock(m_mutex);
        return m_release;
    }

  private:
    std::mutex m_mutex;
    std::optional<Release> m_release;
};

struct HostContext {
    DeliveryThread& delivery;
    app::TaskPool& pool;
    app::Platform& platform;
    UpdateOffer& offer;
    AppWindow*& window;
};

// Answers a host operation the page asked for (anything but the program's own commands). The
// updater's network work runs on the pool so the page's other calls keep flowing.
void handle_host_call(const PageCall& call, const std::shared_ptr<PageReply>& reply,
                      HostContext& host) {
    const auto op = host_op_named(call.name);
    if (!op || !host_op_granted(*op)) {
        reply->reject("host operation " + call.name + " not allowed");
        return;
    }
    const std::string version(application_context().identity.version);
    switch (*op) {
        case HostOp::AppVersion:
            reply->resolve(version);
            return;
        case HostOp::Restart:
            host.delivery.deliver([reply, &platform = host.platform] {
                auto restarted = platform.restart();  // returns only on failure
                reply->reject(restarted ? std::string("restart failed")
                                        : app_error_display(restarted.error()));
            });
            return;
        case HostOp::UpdaterCheck:
            host.pool.spawn([reply, version, &offer = host.offer] {
                auto found = check_for_update(configured_update_source(), version);
                if (!found) {
                    reply->reject(app_error_display(found.error()));
                    return;
                }
                offer.set(found.value());
                reply->resolve(found.value() ? release_value(*found.value()) : json::Value());
            });
            return;
        case HostOp::UpdaterDownloadAndInstall:
            host.pool.spawn([reply, version, &offer = host.offer, &window = host.window] {
                auto release = offer.get();
                auto target = running_executable();
                if (!release || !target) {
                    reply->reject(release ? app_error_display(target.error())
                                          : std::string("no update to install"));
                    return;
                }
                auto progress = [&window](std::uint64_t done, std::optional<std::uint64_t> total) {
                    main_thread::post([&window, done, total] {
                        if (window)
                            window->deliver_progress(done, total);
                    });
                };
                auto installed = download_and_install(configured_update_source(), *release, version,
                                                      target.value(), progress);
                if (!installed)
                    reply->reject(app_error_display(installed.error()));
                else
                    reply->resolve(json::Value());
            });
            return;
    }
}

}  // namespace

int run(int argc, char** argv) {
    // A restart starts the program again with the command line it was given.
    std::vector<std::string> arguments(argv, argv + argc);
    // Help and version need neither a display nor the data directory; a command line that
    // cannot be read stops everything.
    const Options options = read_options(argc, argv);
    if (options.request == Request::Refuse) {
        std::cerr << "orvane: " << options.refusal << "\n\n";
        print_help(std::cerr);
        return usage_status;
    }
    if (options.request == Request::Help) {
        print_help(std::cout);
        return 0;
    }
    if (options.request == Request::Version) {
        print_version();
        return 0;
    }
    // The interface's assets are decoded beside the rest of the start-up, before the page asks.
    std::jthread decoding(predecode_assets);
    app::configure_logging();
    build_context_on_large_stack();

    // The single-instance check runs beside the display's opening and the window's first load;
    // its answer is awaited before any data is opened.
    SingleInstance instance(options.automation);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::cerr << "orvane: cannot open a display. Orvane is a desktop application and needs a "
                     "graphical session (DISPLAY or WAYLAND_DISPLAY).\n"
                     "To run it without one, start it under a virtual display: "
                     "xvfb-run -a orvane\n";
        return 1;
    }

    std::unique_ptr<app::AppState> state;  // once this is the one instance
    GtkPlatform platform(std::move(arguments), [&state] {
        if (state)
            app::on_exit(*state);
    });
    auto pool = std::make_unique<app::TaskPool>(std::max(4u, std::thread::hardware_concurrency()));
    auto dispatcher = std::make_unique<app::Dispatcher>(platform, *pool);
    register_all_commands(*dispatcher);
    DeliveryThread delivery;
    UpdateOffer update_offer;
    AppWindow* live_window = nullptr;  // main thread only
    HostContext host{delivery, *pool, platform, update_offer, live_window};

    // Calls arrive on the main thread. Light commands are answered there and then; the others
    // go to the delivery thread, and the dispatcher answers from there (inline commands) or
    // from the pool (spawned ones). No call arrives before the loop runs, and by then the
    // dispatcher has its state.
    auto on_call = [&](PageCall call, std::shared_ptr<PageReply> reply) {
        if (call.kind == CallKind::Host) {
            handle_host_call(call, reply, host);
            return;
        }
        // Looked up before the call moves into the answer.
        const app::CommandSpec* spec = dispatcher->find(call.name);
        auto answer = [&dispatcher, call = std::move(call), reply]() mutable {
            app::Responder responder{
                [reply](const json::Value& value) { reply->resolve(value); },
                [reply](const json::Value& value) { reply->reject(value); },
            };
            if (!dispatcher->invoke(call.name, std::move(call.args), false, responder))
                reply->reject(app::Dispatcher::not_found_text(call.name));
        };
        if (spec && spec->cost == app::Cost::Light) {
            answer();
            return;
        }
        if (!delivery.deliver(std::move(answer)))
            reply->reject("the application is closing");
    };
    AppWindow window(options.automation, {
                                             .on_call = on_call,
                                             .on_close_request =
                                                 [&state] {
                                                     if (state)
                                                         app::on_window_close(*state);
                                                 },
                                             .on_quit_request = [] { gtk_main_quit(); },
                                             .on_destroyed = [] { gtk_main_quit(); },
                                         });
    // The page's first load starts now: the page process starts and fetches the interface
    // while the instance check and the data set-up finish. Nothing the page asks for is
    // answered before the loop runs.
    window.load();

    if (instance.role() == SingleInstance::Role::Remote) {
        instance.hand_over();
        std::cerr << "orvane: already running; its window was brought to the front.\n";
        return 0;
    }
    main_thread::adopt_current_thread();
    // From here on a termination signal ends the event loop (at once if it is already pending
    // when the loop starts), so the exit lock below always runs.
    const guint sigterm = g_unix_signal_add(SIGTERM, on_terminate_signal, nullptr);
    const guint sigint = g_unix_signal_add(SIGINT, on_terminate_signal, nullptr);

    auto data_dir = app::data_directory();
    if (!data_dir) {
        std::cerr << "orvane: " << app_error_display(data_dir.error()) << '\n';
        return setup_failure_status;
    }
    auto setup = app::setup_state(data_dir.value());
    if (!setup) {
        std::cerr << "orvane: setup failed: " << app_error_display(setup.error()) << '\n';
        return setup_failure_status;
    }
    state = std::move(setup).value();
    dispatcher->set_state(state.get());

    instance.serve(window);
    platform.attach_window(&window);
    live_window = &window;

    app::spawn_background_loops(*pool, *state, platform, scheduled_sweep_runner());

    std::unique_ptr<SleepWatch> sleep_watch;
    auto watch = SleepWatch::start([&state, &platform] { app::on_system_sleep(*state, platform); });
    if (watch)
        sleep_watch = std::move(watch).value();
    else
        spdlog::info(
            "will-sleep notifications unavailable ({}); sleep is still caught by the "
            "auto-lock loop's clocks",
            watch.error().text());

    window.show();
    gtk_main();

    // Lock at once, then wind down: no call may reach the loop any more, queued calls finish,
    // the pool's tasks and loops end, and the vault is locked once more in case a call that was
    // still running unlocked it.
    app::on_exit(*state);
    g_source_remove(sigterm);
    g_source_remove(sigint);
    sleep_watch.reset();
    platform.attach_window(nullptr);
    instance.stop_serving(window);
    live_window = nullptr;
    main_thread::shut_down();
    delivery.stop();
    pool.reset();
    app::on_exit(*state);
    dispatcher.reset();
    return 0;
}

}  // namespace orvane::desktop
