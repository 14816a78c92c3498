#include "desktop/gtk_platform.hpp"

#include <gtk/gtk.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "base/json.hpp"
#include "base/secret.hpp"
#include "desktop/app_window.hpp"
#include "desktop/keychain.hpp"
#include "desktop/main_thread.hpp"
#include "desktop/updater.hpp"

namespace orvane::desktop {

namespace {

constexpr auto keychain_time_limit = std::chrono::seconds(3);

AppError loop_gone() {
    return AppError::internal("the window's event loop has ended");
}

// The target that asks clipboard managers (KDE's Klipper and those that follow it) to keep no
// history of the text, and the value that says so.
constexpr const char* kPasswordManagerHint = "x-kde-passwordManagerHint";
constexpr std::string_view kSecretHintValue = "secret";
constexpr guint kTextTarget = 0;
constexpr guint kHintTarget = 1;

void offer_clipboard_text(GtkClipboard*, GtkSelectionData* data, guint info, gpointer owned) {
    const auto* text = static_cast<const SecretString*>(owned);
    if (info == kHintTarget) {
        gtk_selection_data_set(data, gdk_atom_intern_static_string(kPasswordManagerHint), 8,
                               reinterpret_cast<const guchar*>(kSecretHintValue.data()),
                               static_cast<gint>(kSecretHintValue.size()));
        return;
    }
    gtk_selection_data_set_text(data, text->str().c_str(), static_cast<gint>(text->size()));
}

void wipe_clipboard_text(GtkClipboard*, gpointer owned) {
    // Taken back from the clipboard and released here; the SecretString zeroes itself.
    std::unique_ptr<SecretString> released(static_cast<SecretString*>(owned));
}

enum class DialogKind { Open, Save };

// Where a save dialog starts: the user's documents folder when it is set and exists, else the
// home folder. Left alone, GTK starts in the process's working folder, which is the source
// checkout when started through scripts/run.sh: no place for a plaintext export.
std::string save_dialog_folder() {
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    if (documents && g_file_test(documents, G_FILE_TEST_IS_DIR))
        return documents;
    return g_get_home_dir();
}

std::optional<std::filesystem::path> run_file_dialog(GtkWindow* parent, DialogKind kind,
                                                     const app::FileDialogOptions& options) {
    const bool save = kind == DialogKind::Save;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        options.title.c_str(), parent,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_current_folder(chooser, save_dialog_folder().c_str());
        if (!options.default_name.empty())
            gtk_file_chooser_set_current_name(chooser, options.default_name.c_str());
    }
    for (const auto& filter : options.filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const auto& extension : filter.extensions)
            gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
        gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
    }
    std::optional<std::filesystem::path> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (char* file = gtk_file_chooser_get_filename(chooser)) {
            chosen = std::filesystem::path(file);
            g_free(file);
        }
    }
    g_object_unref(dialog);
    return chosen;
}

}  // namespace

Status clipboard_set_text(std::string_view text, app::ClipboardText kind) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard)
        return AppError::internal("no clipboard");
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, kTextTarget);
    if (kind == app::ClipboardText::Secret)
        gtk_target_list_add(list, gdk_atom_intern_static_string(kPasswordManagerHint), 0,
                            kHintTarget);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    // The clipboard keeps its own copy until another owner takes over or it is cleared; the
    // clear function wipes it then (GTK's set_text would keep a copy that is never wiped).
    auto owned = std::make_unique<SecretString>(text);
    const gboolean taken =
        gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count),
                                    offer_clipboard_text, wipe_clipboard_text, owned.get());
    gtk_target_table_free(targets, count);
    if (!taken)
        return AppError::internal("the clipboard refused the text");
    owned.release();  // wipe_clipboard_text owns it now
    return {};
}

std::optional<std::string> clipboard_get_text() {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard)
        return std::nullopt;
    char* text = gtk_clipboard_wait_for_text(clipboard);
    if (!text)
        return std::nullopt;
    std::string out(text);
    // The clipboard may hold a secret: wipe GLib's copy before it goes back to the allocator.
    std::memset(text, 0, out.size());
    g_free(text);
    return out;
}

void clipboard_release() {
    if (GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD))
        gtk_clipboard_clear(clipboard);
}

GtkPlatform::GtkPlatform(std::vector<std::string> argv, std::function<void()> before_restart)
    : m_argv(std::move(argv)), m_before_restart(std::move(before_restart)) {}

Status GtkPlatform::emit(std::string_view event, const json::Value& payload) {
    const bool posted =
        main_thread::post([this, name = std::string(event), text = json::write(payload)] {
            if (m_window)
                m_window->deliver_event(name, text);
        });
    if (!posted)
        return loop_gone();
    return {};
}

std::optional<std::filesystem::path> GtkPlatform::pick_open_file(
    const app::FileDialogOptions& options) {
    auto chosen = main_thread::call([&] {
        return run_file_dialog(m_window ? m_window->gtk_window() : nullptr, DialogKind::Open,
                               options);
    });
    return chosen ? *chosen : std::nullopt;
}

std::optional<std::filesystem::path> GtkPlatform::pick_save_file(
    const app::FileDialogOptions& options) {
    auto chosen = main_thread::call([&] {
        return run_file_dialog(m_window ? m_window->gtk_window() : nullptr, DialogKind::Save,
                               options);
    });
    return chosen ? *chosen : std::nullopt;
}

Status GtkPlatform::clipboard_write(std::string_view text, app::ClipboardText kind) {
    auto done = main_thread::call([&] { return clipboard_set_text(text, kind); });
    if (!done)
        return loop_gone();
    return *done;
}

std::optional<std::string> GtkPlatform::clipboard_read() {
    auto text = main_thread::call([] { return clipboard_get_text(); });
    return text ? *text : std::nullopt;
}

Status GtkPlatform::clipboard_clear() {
    auto done = main_thread::call([] {
        clipboard_release();
        return true;
    });
    if (!done)
        return loop_gone();
    return {};
}

Status GtkPlatform::open_url(std::string_view url) {
    // The program only ever opens web addresses in the browser; anything else (file:, custom
    // schemes that launch programs) is refused here whatever the caller passes.
    if (url.substr(0, 8) != "https://")
        return AppError::validation("only https addresses are opened");
    auto done = main_thread::call([address = std::string(url)]() -> Status {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
            std::string text = error ? error->message : "unknown failure";
            if (error)
                g_error_free(error);
            return AppError::internal("cannot open the address: " + text);
        }
        return {};
    });
    if (!done)
        return loop_gone();
    return *done;
}

void GtkPlatform::keychain_delete(std::string_view service, std::string_view account) {
    main_thread::post([service = std::string(service), account = std::string(account)] {
        keychain_clear(service, account, keychain_time_limit, [](KeychainOutcome outcome) {
            if (outcome == KeychainOutcome::TimedOut)
                spdlog::debug("keychain deletion gave no answer in time; ignored");
        });
    });
}

Status GtkPlatform::restart() {
    if (m_before_restart)
        m_before_restart();
    spdlog::default_logger()->flush();
    std::vector<char*> args;
    args.reserve(m_argv.size() + 1);
    for (auto& arg : m_argv) args.push_back(arg.data());
    args.push_back(nullptr);
    // An update renames the new file over the old path, which then names the new executable.
    auto path = running_executable();
    if (!path)
        return std::move(path).error();
    execv(path->c_str(), args.data());
    return AppError::internal(std::string("restart failed: ") + std::strerror(errno));
}

}  // namespace orvane::desktop
