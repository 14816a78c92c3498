// The save dialogs (plaintext export, encrypted backup) open in the user's documents folder, or
// the home folder without one, never in the folder the program happened to start in (a git
// checkout when started through scripts/run.sh), and offer the suggested name.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "desktop/gtk_platform.hpp"
#include "gtk_support.hpp"

namespace orvane::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Seen {
    std::string folder;
    std::string name;
    bool shown = false;
    int looks = 0;
};

// From inside the dialog's own loop: reads the open save dialog's folder and name, then cancels.
gboolean answer_dialog(gpointer data) {
    auto* seen = static_cast<Seen*>(data);
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* dialog = nullptr;
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            dialog = GTK_WIDGET(w->data);
    g_list_free(windows);
    if (!dialog)
        return G_SOURCE_CONTINUE;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // The dialog settles on a folder once it is shown; give it a few seconds to.
    char* folder = gtk_file_chooser_get_current_folder(chooser);
    if (!folder && ++seen->looks < 150)
        return G_SOURCE_CONTINUE;
    if (folder) {
        seen->folder = folder;
        g_free(folder);
    }
    if (char* name = gtk_file_chooser_get_current_name(chooser)) {
        seen->name = name;
        g_free(name);
    }
    seen->shown = true;
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
}

enum class Documents { Present, Missing, NotConfigured };

// Runs in a child process of its own, so GLib reads HOME and the user folders set here rather
// than values it cached earlier. Exits 0 when the dialog opened where `expected` says.
[[noreturn]] void save_dialog_scenario(Documents documents) {
    const fs::path root =
        fs::temp_directory_path() / ("orvane-save-dialog-" + std::to_string(getpid()));
    const fs::path home = root / "home";
    const fs::path config = home / ".config";
    const fs::path docs = root / "Papers";
    const fs::path started_in = root / "checkout";
    fs::create_directories(config);
    fs::create_directories(started_in);
    if (documents == Documents::Present)
        fs::create_directories(docs);
    if (documents != Documents::NotConfigured)
        std::ofstream(config / "user-dirs.dirs")
            << "XDG_DOCUMENTS_DIR=\"" << docs.string() << "\"\n";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    if (::chdir(started_in.c_str()) != 0 || !testing::gtk_available())
        std::_Exit(2);

    GtkPlatform platform({"orvane"}, nullptr);
    Seen seen;
    g_timeout_add(20, answer_dialog, &seen);
    auto chosen = std::async(std::launch::async, [&] {
        return platform.pick_save_file({"Save plaintext export", "aws-credentials.env", {}});
    });
    const bool answered = testing::spin_until(
        [&] { return chosen.wait_for(0ms) == std::future_status::ready; }, 20000ms);
    const fs::path expected = documents == Documents::Present ? docs : home;
    std::fprintf(stderr, "shown=%d folder=%s name=%s expected=%s\n", seen.shown,
                 seen.folder.c_str(), seen.name.c_str(), expected.c_str());
    const bool right = answered && !chosen.get() && seen.shown &&
                       seen.folder == expected.string() && seen.name == "aws-credentials.env";
    std::error_code ignored;
    fs::remove_all(root, ignored);
    std::_Exit(right ? 0 : 1);
}

TEST(GtkPlatformSaveDialogDeathTest, OpensInTheDocumentsFolderOrHomeWithTheSuggestedName) {
    // Not gtk_available(): GTK would read the user's folders in this process before the child's.
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (run under xvfb-run or set DISPLAY)";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        Documents documents;
        const char* what;
    } cases[] = {
        {Documents::Present, "the documents folder"},
        {Documents::Missing, "home: the documents folder named does not exist"},
        {Documents::NotConfigured, "home: no documents folder named"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(save_dialog_scenario(c.documents), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace orvane::desktop
