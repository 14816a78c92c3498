#pragma once
// The command dispatcher: the table of the interface's 70 commands (argument keys and types,
// run mode, what each needs), argument reading with the framework's plain-text rejections,
// and the exactly-once answer of every call. Command bodies are registered by their
// subsystems; a name in the table without a registered body is answered as unknown.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.hpp"
#include "base/json.hpp"

namespace orvane::app {

struct AppState;
class Platform;
class TaskPool;

enum class RunMode { Inline, Spawned };
// What a command costs the thread it runs on. A light command answers from memory in
// microseconds and takes no lock that a slow operation may hold (no database, no AWS, no key
// derivation, no dialog), so the window may answer it on its own thread without a hand-off.
// Everything else is heavy: the window hands it to another thread.
enum class Cost { Light, Heavy };
enum class ArgType { Text, Boolean, Record, OptionalText, OptionalRecord };

struct ArgSpec {
    std::string_view key;
    ArgType type;
    std::string_view record;  // the record type's name, for documentation and the interface
};

struct CommandSpec {
    std::string_view name;
    RunMode runs;
    std::span<const ArgSpec> args;
    bool needs_state;
    Cost cost = Cost::Heavy;
};

// The whole table, in the contract's order.
std::span<const CommandSpec> command_table();
const CommandSpec* find_command(std::string_view name);

// Thrown only inside the dispatcher when an argument cannot be read; it never leaves it.
struct ArgumentFailure {
    std::string text;
};

// One call as a command body sees it: the state, the platform, the task pool (for work that
// outlives the call, such as clearing the clipboard later) and the arguments by key.
class CommandCall {
  public:
    CommandCall(const CommandSpec& spec, AppState* state, Platform& platform, TaskPool& pool,
                json::Value args, bool bytes_payload);
    // Arguments may hold passwords: their texts are overwritten when the call is done.
    ~CommandCall();
    CommandCall(const CommandCall&) = delete;
    CommandCall& operator=(const CommandCall&) = delete;

    AppState& state();
    Platform& platform() { return m_platform; }
    TaskPool& pool() { return m_pool; }

    // Reads a required argument; a failure throws ArgumentFailure with the rejection text.
    // Arguments are read as values, not text, so the rejection names no line or column.
    template <typename T>
    T arg(std::string_view key) {
        const json::Value& v = require(key);
        T out{};
        using json::read;  // record readers live beside their records (found by ADL)
        if (auto e = read(v, out))
            fail(key, e->message);
        return out;
    }
    // Reads an optional argument: absent or null give none.
    template <typename T>
    std::optional<T> optional_arg(std::string_view key) {
        const json::Value* v = lookup(key);
        if (!v || v->is_null())
            return std::nullopt;
        T out{};
        using json::read;
        if (auto e = read(*v, out))
            fail(key, e->message);
        return out;
    }
    // Reads a required argument with a custom reader returning std::optional<json::Error>.
    template <typename T, typename F>
    T arg_with(std::string_view key, F&& reader) {
        const json::Value& v = require(key);
        T out{};
        if (auto e = reader(v, out))
            fail(key, e->message);
        return out;
    }

  private:
    const json::Value& require(std::string_view key);
    const json::Value* lookup(std::string_view key);
    [[noreturn]] void fail(std::string_view key, const std::string& detail);

    const CommandSpec& m_spec;
    AppState* m_state;
    Platform& m_platform;
    TaskPool& m_pool;
    json::Value m_args;
    bool m_bytes_payload;
};

// A body reads its arguments from the call, runs, and returns the result as JSON.
using CommandBody = std::function<Result<json::Value>(CommandCall&)>;

// How an answer reaches the page: exactly one of these is called, once.
struct Responder {
    std::function<void(const json::Value&)> resolve;
    std::function<void(const json::Value&)> reject;
};

// The one answer of a call, shared between the dispatcher and a body that answers later (after
// timed tasks on the pool): the first answer wins, later ones are dropped. Callable from any
// thread; copies share the answer.
class Reply {
  public:
    explicit Reply(Responder responder);
    // The result, or the error envelope.
    void operator()(const Result<json::Value>& result) const;
    // A plain-text rejection (the framework's own kind).
    void reject_text(const std::string& text) const;

  private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

// A body that answers through the reply rather than by returning, so that its waits run on
// timers of the pool and hold no worker. It must not throw after handing the reply on.
using DeferredBody = std::function<void(CommandCall&, Reply)>;

class Dispatcher {
  public:
    Dispatcher(Platform& platform, TaskPool& pool);

    // Registers the body of a command of the table; registering an unknown name is a
    // programming error and aborts.
    void register_command(std::string_view name, CommandBody body);
    // The same for a body that answers later.
    void register_deferred(std::string_view name, DeferredBody body);

    // The state becomes visible to commands once start-up has built it.
    void set_state(AppState* state) { m_state = state; }

    // Handles one call. Returns false when the name matches no command with a body (the
    // caller then rejects with "Command <name> not found"); otherwise the responder is called
    // exactly once, at once for inline commands or later from the pool for spawned ones.
    // `args` is the argument object; `bytes_payload` marks a raw byte payload.
    bool invoke(std::string_view name, json::Value args, bool bytes_payload, Responder responder);

    // The framework's text for a name it does not know.
    static std::string not_found_text(std::string_view name);

  private:
    struct Body {
        CommandBody now;
        DeferredBody later;
    };
    const CommandSpec& registered(std::string_view name);
    void run(const CommandSpec& spec, const Body& body, json::Value args, bool bytes_payload,
             Responder& responder);

    Platform& m_platform;
    TaskPool& m_pool;
    std::atomic<AppState*> m_state{nullptr};
    std::unordered_map<std::string_view, Body> m_bodies;
};

}  // namespace orvane::app
