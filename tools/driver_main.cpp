// The command driver: the application's start-up and real dispatcher without a window,
// speaking JSON lines on standard input and output. Integration tests drive the whole command
// contract through it.
//
//   {"id": 7, "cmd": "vault_status", "args": {}}  ->  {"id":7,"ok":...} or {"id":7,"err":...}
//   {"id": 8, "dialog": "/path/file"}              queues the next file dialog's answer (null:
//                                                  cancel) -> {"id":8,"ok":null}
//   {"id": 9, "clipboard": null}                   -> {"id":9,"ok":<text or null>}
//   {"id": 10, "clipboard_secret": null}           whether that text was offered as a secret
//   {"id": 11, "clipboard_copy": "text"}           another program copies plain text
// The program's own output: {"event": name, "payload": value} and {"opened": url}.
// Closing standard input exits as the application does (locking with the reason "exit").
//
// `orvane-driver --print-contract` prints the command contract the interface imports
// (ui/src/platform/contract.generated.ts) and exits without touching any data.

#include <spdlog/spdlog.h>

#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "app/command_contract.hpp"
#include "app/dispatcher.hpp"
#include "app/lock_triggers.hpp"
#include "app/platform.hpp"
#include "app/startup.hpp"
#include "app/state.hpp"
#include "app/tasks.hpp"
#include "base/json.hpp"
#include "command_registry.hpp"

namespace {

using orvane::json::Value;

// The mutex keeps lines written from different threads from interleaving, and each line is flushed
// so the reading test sees it at once.
class Output {
  public:
    void line(const Value& v) {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::cout << orvane::json::write(v) << '\n' << std::flush;
    }

  private:
    std::mutex m_mutex;
};

// The desktop's stand-ins: dialogs answered from a queue, an in-memory clipboard, and URLs
// reported instead of opened.
class DriverPlatform final : public orvane::app::Platform {
  public:
    // Only a reference is kept, so the Output must outlive the platform, as it does in main.
    explicit DriverPlatform(Output& out) : m_out(out) {}

    orvane::Status emit(std::string_view event, const Value& payload) override {
        m_out.line(Value::object({{"event", event}, {"payload", payload}}));
        return {};
    }
    // Open and save dialogs take their answers from the same queue, in order; an empty queue
    // answers as a cancelled dialog.
    std::optional<std::filesystem::path> pick_open_file(
        const orvane::app::FileDialogOptions&) override {
        return next_dialog();
    }
    std::optional<std::filesystem::path> pick_save_file(
        const orvane::app::FileDialogOptions&) override {
        return next_dialog();
    }
    orvane::Status clipboard_write(std::string_view text,
                                   orvane::app::ClipboardText kind) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_clipboard = std::string(text);
        // The kind is recorded so clipboard_secret can report whether the current text was offered
        // as a secret.
        m_clipboard_secret = kind == orvane::app::ClipboardText::Secret;
        return {};
    }
    std::optional<std::string> clipboard_read() override {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_clipboard;
    }
    orvane::Status clipboard_clear() override {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_clipboard.reset();
        m_clipboard_secret = false;
        return {};
    }
    // Whether the text on the clipboard was offered as a secret.
    bool clipboard_secret() {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Once cleared or empty, the clipboard never counts as secret.
        return m_clipboard.has_value() && m_clipboard_secret;
    }
    // What another program copies meanwhile: plain text that is not ours.
    void clipboard_replace(std::string text) {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Text copied by another program replaces ours and is never marked secret.
        m_clipboard = std::move(text);
        m_clipboard_secret = false;
    }
    orvane::Status open_url(std::string_view url) override {
        m_out.line(Value::object({{"opened", url}}));
        return {};
    }
    // Keychain deletion does nothing here, and restart is answered as unsupported.
    void keychain_delete(std::string_view, std::string_view) override {}
    orvane::Status restart() override { return orvane::AppError::unsupported("restart"); }

    void queue_dialog(std::optional<std::filesystem::path> answer) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_dialogs.push_back(std::move(answer));
    }

  private:
    // Queued answers come back first in, first out.
    std::optional<std::filesystem::path> next_dialog() {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_dialogs.empty())
            return std::nullopt;
        auto answer = std::move(m_dialogs.front());
        m_dialogs.pop_front();
        return answer;
    }

    Output& m_out;
    std::mutex m_mutex;
    std::optional<std::string> m_clipboard;
    bool m_clipboard_secret = false;
    std::deque<std::optional<std::filesystem::path>> m_dialogs;
};

// Control requests are checked in a fixed order before any command: dialog, clipboard,
// clipboard_secret, then clipboard_copy. A line holding several of these keys is handled by the
// first only. A line that is not a JSON object gets an "error" line with no id.
void handle_line(const std::string& line, orvane::app::Dispatcher& dispatcher,
                 DriverPlatform& platform, Output& out) {
    auto parsed = orvane::json::parse(line);
    if (!parsed || !parsed->is_object()) {
        out.line(Value::object({{"error", parsed ? std::string("request must be an object")
                                                 : parsed.error().describe()}}));
        return;
    }
    const Value& request = parsed.value();
    // A missing id is answered with a null id. The id is copied, so the responder's closures keep
    // their own value instead of pointing into the parsed request.
    const Value id = request.find("id") ? *request.find("id") : Value();
    if (const Value* dialog = request.find("dialog")) {
        // Any non-string value, such as null, queues a cancelled dialog.
        platform.queue_dialog(dialog->is_string()
                                  ? std::optional<std::filesystem::path>(dialog->as_string())
                                  : std::nullopt);
        out.line(Value::object({{"id", id}, {"ok", nullptr}}));
        return;
    }
    if (request.find("clipboard")) {
        out.line(Value::object({{"id", id}, {"ok", platform.clipboard_read()}}));
        return;
    }
    if (request.find("clipboard_secret")) {
        out.line(Value::object({{"id", id}, {"ok", platform.clipboard_secret()}}));
        return;
    }
    // A non-string clipboard_copy falls through to the command check and, without a cmd, is
    // answered "request has no cmd".
    if (const Value* text = request.find("clipboard_copy"); text && text->is_string()) {
        platform.clipboard_replace(text->as_string());
        out.line(Value::object({{"id", id}, {"ok", nullptr}}));
        return;
    }
    const Value* cmd = request.find("cmd");
    if (!cmd || !cmd->is_string()) {
        out.line(Value::object({{"id", id}, {"error", "request has no cmd"}}));
        return;
    }
    const Value* args = request.find("args");
    Value arguments = args ? *args : Value::object();
    // Any args that are not an object, such as an array or a string, are passed on as a bytes
    // payload.
    const bool bytes_payload = !arguments.is_object();
    orvane::app::Responder responder{[&out, id](const Value& v) {
                                         out.line(Value::object({{"id", id}, {"ok", v}}));
                                     },
                                     [&out, id](const Value& v) {
                                         out.line(Value::object({{"id", id}, {"err", v}}));
                                     }};
    const std::string name = cmd->as_string();
    // invoke returns false for an unknown name; the answer is then a plain-string err with the
    // dispatcher's not-found text.
    if (!dispatcher.invoke(name, std::move(arguments), bytes_payload, responder))
        responder.reject(Value(orvane::app::Dispatcher::not_found_text(name)));
}

}  // namespace

int main(int argc, char** argv) {
    // Prints the TypeScript contract from a dispatcher with every command registered but no state,
    // so no data directory is read. The exit code is 1 when the output cannot be written.
    if (argc == 2 && std::string_view(argv[1]) == "--print-contract") {
        Output out;
        DriverPlatform platform(out);
        orvane::app::TaskPool pool(1);
        orvane::app::Dispatcher dispatcher(platform, pool);
        orvane::register_all_commands(dispatcher);
        std::cout << orvane::app::command_contract_typescript(dispatcher, orvane::program_events());
        return std::cout.flush() ? 0 : 1;
    }
    // Any other argument is a usage error with exit code 2.
    if (argc > 1) {
        std::cerr << "usage: orvane-driver [--print-contract]\n";
        return 2;
    }
    orvane::app::configure_logging(/*to_stderr=*/true);
    auto data_dir = orvane::app::data_directory();
    // Failure to find the data directory or to set up the state exits with 101 before any command
    // is read.
    if (!data_dir) {
        std::cerr << "orvane-driver: " << orvane::app_error_display(data_dir.error()) << '\n';
        return 101;
    }
    auto state = orvane::app::setup_state(data_dir.value());
    if (!state) {
        std::cerr << "orvane-driver: setup failed: " << orvane::app_error_display(state.error())
                  << '\n';
        return 101;
    }
    Output out;
    DriverPlatform platform(out);
    {
        // At least four threads, even on machines that report fewer cores.
        orvane::app::TaskPool pool(std::max(4u, std::thread::hardware_concurrency()));
        orvane::app::Dispatcher dispatcher(platform, pool);
        orvane::register_all_commands(dispatcher);
        // The state is set before the background loops start, so they and the commands work on the
        // same state.
        dispatcher.set_state(state.value().get());
        orvane::app::spawn_background_loops(pool, *state.value(), platform,
                                            orvane::scheduled_sweep_runner());

        std::string line;
        while (std::getline(std::cin, line)) {
            // Blank lines, including those with only a carriage return, are skipped instead of
            // being answered as errors.
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            handle_line(line, dispatcher, platform, out);
        }
        // After standard input closes, queued work finishes before on_exit runs. The inner scope
        // ends the dispatcher and pool while the platform and Output they refer to are still
        // alive.
        pool.wait_idle();
        orvane::app::on_exit(*state.value());
    }
    return 0;
}
