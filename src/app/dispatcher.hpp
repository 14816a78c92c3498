#pragma once
// The command dispatcher: the table of the interface's commands, each declared once by its
// subsystem with its name, run mode and body, the body's signature naming its argument record
// and answer type; argument reading with the framework's plain-text rejections; and the
// exactly-once answer of every call. The command contract the interface imports is printed
// from this table.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/json_record.hpp"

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
// Whether a command needs the application state (every command but a few pure ones).
enum class Needs { State, Nothing };
enum class ArgType { Text, Boolean, Record, OptionalText, OptionalRecord };

// How a command is declared: its name, where it runs, what it needs and what it costs. Its
// argument record and answer type come from its body's signature.
struct CommandDecl {
    std::string_view name;
    RunMode runs;
    Needs needs = Needs::State;
    Cost cost = Cost::Heavy;
};

// One argument as the contract shows it: its key, its kind and its TypeScript type.
struct ArgInfo {
    std::string key;
    ArgType type;
    std::string typescript;
};

// What the contract prints of a command's types: its arguments and its answer, declaring every
// record they reach in `types`.
struct CommandTypes {
    std::vector<ArgInfo> args;
    std::string answer;
};

struct CommandSpec {
    std::string_view name;
    RunMode runs;
    bool needs_state;
    Cost cost = Cost::Heavy;
    CommandTypes (*types)(json::TypeScriptTypes& types) = nullptr;
};

// Thrown only inside the dispatcher when an argument cannot be read; it never leaves it.
struct ArgumentFailure {
    std::string text;
};

// The argument record of a command that takes none.
struct NoArgs {};
constexpr auto describe(const NoArgs*) {
    return json::record<NoArgs>("NoArgs");
}

// One call as a command body sees it: the state, the platform and the task pool (for work that
// outlives the call, such as clearing the clipboard later). Its arguments reach the body as
// the command's argument record.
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

    // Reads the argument record, member by member in its table's order: a member that cannot
    // be read throws ArgumentFailure with the rejection text. Arguments are read as values,
    // not text, so the rejection names no line or column. An optional member may be absent or
    // null (both give none).
    template <json::DescribedRecord Args>
    Args read_args() {
        Args out{};
        static constexpr auto d = json::description_of<Args>();
        std::apply([&](const auto&... f) { (read_arg(f.key, out.*(f.member)), ...); }, d.fields);
        return out;
    }

  private:
    template <typename T>
    void read_arg(std::string_view key, T& out) {
        const json::Value& v = require(key);
        using json::read;  // record readers live beside their records (found by ADL)
        if (auto e = read(v, out))
            fail(key, e->message);
    }
    template <typename T>
    void read_arg(std::string_view key, std::optional<T>& out) {
        out.reset();
        const json::Value* v = lookup(key);
        if (!v || v->is_null())
            return;
        T inner{};
        using json::read;
        if (auto e = read(*v, inner))
            fail(key, e->message);
        out = std::move(inner);
    }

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

// The reply of a body that answers later, typed by its command's answer.
template <typename Answer>
class ReplyWith {
  public:
    explicit ReplyWith(Reply reply) : m_reply(std::move(reply)) {}
    void operator()(const Result<Answer>& result) const {
        if (!result) {
            m_reply(result.error());
            return;
        }
        using json::to_json;
        m_reply(Result<json::Value>(to_json(result.value())));
    }
    void reject_text(const std::string& text) const { m_reply.reject_text(text); }

  private:
    Reply m_reply;
};

namespace detail {

// A body's signature names its command's argument record and answer type:
//   Result<Answer>(CommandCall&, const Args&)      answers by returning
//   Result<Answer>(CommandCall&)                   the same, for a command without arguments
//   void(CommandCall&, const Args&, ReplyWith<Answer>)  answers later through the reply
template <typename S>
struct BodySignature;

template <typename R, typename A>
struct BodySignature<Result<R>(CommandCall&, A)> {
    using Args = std::remove_cvref_t<A>;
    using Answer = R;
    static constexpr bool later = false;
};
template <typename R>
struct BodySignature<Result<R>(CommandCall&)> {
    using Args = NoArgs;
    using Answer = R;
    static constexpr bool later = false;
};
template <typename R, typename A>
struct BodySignature<void(CommandCall&, A, ReplyWith<R>)> {
    using Args = std::remove_cvref_t<A>;
    using Answer = R;
    static constexpr bool later = true;
};

template <typename F>
struct CallableSignature : CallableSignature<decltype(&F::operator())> {};
template <typename R, typename... P>
struct CallableSignature<R (*)(P...)> : BodySignature<R(P...)> {};
template <typename R, typename... P>
struct CallableSignature<R (&)(P...)> : BodySignature<R(P...)> {};
template <typename R, typename... P>
struct CallableSignature<R(P...)> : BodySignature<R(P...)> {};
template <typename C, typename R, typename... P>
struct CallableSignature<R (C::*)(P...) const> : BodySignature<R(P...)> {};
template <typename C, typename R, typename... P>
struct CallableSignature<R (C::*)(P...)> : BodySignature<R(P...)> {};

template <typename M>
constexpr ArgType arg_type() {
    if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, SecretString>)
        return ArgType::Text;
    else if constexpr (std::is_same_v<M, bool>)
        return ArgType::Boolean;
    else if constexpr (std::is_same_v<M, std::optional<std::string>>)
        return ArgType::OptionalText;
    else if constexpr (json::IsOptional<M>::value)
        return ArgType::OptionalRecord;
    else
        return ArgType::Record;
}

template <typename Args, typename Answer>
CommandTypes command_types(json::TypeScriptTypes& types) {
    CommandTypes out;
    static constexpr auto d = json::description_of<Args>();
    std::apply(
        [&](const auto&... f) {
            (out.args.push_back(
                 {std::string(f.key), arg_type<typename std::remove_cvref_t<decltype(f)>::Member>(),
                  json::typescript_type<typename std::remove_cvref_t<decltype(f)>::Member>(types)}),
             ...);
        },
        d.fields);
    out.answer = json::typescript_type<Answer>(types);
    return out;
}

}  // namespace detail

class Dispatcher {
  public:
    Dispatcher(Platform& platform, TaskPool& pool);

    // Declares a command with its body; the body's signature gives the argument record and
    // the answer type (see detail::BodySignature). Declaring a name twice is a programming
    // error and aborts.
    template <typename F>
    void add(const CommandDecl& decl, F body) {
        using Signature = detail::CallableSignature<std::remove_cvref_t<F>>;
        using Args = typename Signature::Args;
        using Answer = typename Signature::Answer;
        CommandSpec spec{decl.name, decl.runs, decl.needs == Needs::State, decl.cost,
                         &detail::command_types<Args, Answer>};
        if constexpr (Signature::later) {
            declare(spec, Body{nullptr, [body = std::move(body)](CommandCall& call, Reply reply) {
                                   Args args = call.read_args<Args>();
                                   body(call, args, ReplyWith<Answer>(std::move(reply)));
                               }});
        } else {
            declare(spec, Body{[body = std::move(body)](CommandCall& call) -> Result<json::Value> {
                                   Args args = call.read_args<Args>();
                                   Result<Answer> answer = [&] {
                                       if constexpr (std::is_same_v<Args, NoArgs> &&
                                                     std::is_invocable_v<const F&, CommandCall&>)
                                           return body(call);
                                       else
                                           return body(call, args);
                                   }();
                                   if (!answer)
                                       return std::move(answer).error();
                                   using json::to_json;
                                   return to_json(answer.value());
                               },
                               nullptr});
        }
    }

    // The state becomes visible to commands once start-up has built it.
    void set_state(AppState* state) { m_state = state; }

    // Every declared command, in the order declared (the contract's order).
    const std::deque<CommandSpec>& commands() const { return m_specs; }
    const CommandSpec* find(std::string_view name) const;

    // Handles one call. Returns false when the name matches no command (the caller then
    // rejects with "Command <name> not found"); otherwise the responder is called exactly
    // once, at once for inline commands or later from the pool for spawned ones. `args` is the
    // argument object; `bytes_payload` marks a raw byte payload.
    bool invoke(std::string_view name, json::Value args, bool bytes_payload, Responder responder);

    // The framework's text for a name it does not know.
    static std::string not_found_text(std::string_view name);

  private:
    struct Body {
        std::function<Result<json::Value>(CommandCall&)> now;
        std::function<void(CommandCall&, Reply)> later;
    };
    void declare(const CommandSpec& spec, Body body);
    void run(const CommandSpec& spec, const Body& body, json::Value args, bool bytes_payload,
             Responder& responder);

    Platform& m_platform;
    TaskPool& m_pool;
    std::atomic<AppState*> m_state{nullptr};
    std::deque<CommandSpec> m_specs;  // a deque: specs stay where they are as more are added
    std::unordered_map<std::string_view, std::pair<const CommandSpec*, Body>> m_bodies;
};

}  // namespace orvane::app
