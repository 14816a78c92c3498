/*
 * Carries each page call from its name to exactly one answer. invoke finds the command's spec and
 * body, then runs the command on the calling thread or hands it to the pool. run wraps the
 * responder in a Reply, checks that state exists, builds a CommandCall over the arguments and
 * turns each kind of exception into an answer. CommandCall reads keys from the argument object and
 * zeroes its strings when destroyed. Reply's shared atomic flag lets only the first answer
 * through.
 */
#include "app/dispatcher.hpp"

#include <spdlog/spdlog.h>

#include <array>
#include <cstdlib>
#include <exception>

#include "app/platform.hpp"
#include "app/state.hpp"
#include "app/tasks.hpp"
#include "base/secret.hpp"

namespace orvane::app {

namespace {

// Thrown when a stateful command finds no state: only before start-up registered it.
struct StateMissing {};

}  // namespace

// ---- CommandCall
// ----------------------------------------------------------------------------------

CommandCall::CommandCall(const CommandSpec& spec, AppState* state, Platform& platform,
                         TaskPool& pool, json::Value args, bool bytes_payload)
    : m_spec(spec),
      m_state(state),
      m_platform(platform),
      m_pool(pool),
      m_args(std::move(args)),
      m_bytes_payload(bytes_payload) {}

namespace {

// Recurses through arrays and object values, zeroing each string in place. Object keys, numbers,
// booleans and null are left as they are.
void wipe_texts(json::Value& v) {
    switch (v.type()) {
        case json::Value::Type::String:
            secure_zero(v.as_string().data(), v.as_string().size());
            break;
        case json::Value::Type::Array:
            for (auto& item : v.items()) wipe_texts(item);
            break;
        case json::Value::Type::Object:
            for (auto& [key, value] : v.members()) wipe_texts(value);
            break;
        default:
            break;
    }
}

}  // namespace

// run's CommandCall is a local, so this wipe happens when run returns, whether the body answered,
// threw or left an answer for later.
CommandCall::~CommandCall() {
    wipe_texts(m_args);
}

// run already rejects needs_state commands that arrive without state. This throw covers a
// Needs::Nothing body that still asks for state, and run turns it into a plain-text rejection.
AppState& CommandCall::state() {
    if (!m_state)
        throw StateMissing{};
    return *m_state;
}

// Both require and the optional read_arg come through here, so with a bytes payload even an
// optional key fails.
const json::Value* CommandCall::lookup(std::string_view key) {
    if (m_bytes_payload)
        fail(key, "command " + std::string(m_spec.name) + " expected a value for key " +
                      std::string(key) + " but the IPC call used a bytes payload");
    // When the arguments are not an object, every key reads as absent: required keys then fail as
    // missing and optional ones give none.
    if (!m_args.is_object())
        return nullptr;
    // The page's argument object is a map: the last of repeated keys wins, as it would there.
    const json::Value* found = nullptr;
    // With {"id":"a","id":"b"}, the lookup of "id" gives "b".
    for (const auto& [name, value] : m_args.members()) {
        if (name == key)
            found = &value;
    }
    return found;
}

const json::Value& CommandCall::require(std::string_view key) {
    const json::Value* v = lookup(key);
    if (!v)
        fail(key,
             "command " + std::string(m_spec.name) + " missing required key " + std::string(key));
    return *v;
}

// For example: invalid args `id` for command `x`: command x missing required key id.
void CommandCall::fail(std::string_view key, const std::string& detail) {
    throw ArgumentFailure{"invalid args `" + std::string(key) + "` for command `" +
                          std::string(m_spec.name) + "`: " + detail};
}

// ---- Dispatcher
// -----------------------------------------------------------------------------------

Dispatcher::Dispatcher(Platform& platform, TaskPool& pool) : m_platform(platform), m_pool(pool) {}

// ---- Reply
// ---------------------------------------------------------------------------------------

struct Reply::Shared {
    Responder responder;
    std::atomic<bool> answered{false};
};

Reply::Reply(Responder responder) : m_shared(std::make_shared<Shared>()) {
    m_shared->responder = std::move(responder);
}

// exchange returns the earlier flag, so only the first caller goes on, even when calls race.
// Errors go out as app_error_value envelopes through reject.
void Reply::operator()(const Result<json::Value>& result) const {
    if (m_shared->answered.exchange(true))
        return;
    if (result.ok())
        m_shared->responder.resolve(result.value());
    else
        m_shared->responder.reject(app_error_value(result.error()));
}

void Reply::reject_text(const std::string& text) const {
    if (m_shared->answered.exchange(true))
        return;
    m_shared->responder.reject(json::Value(text));
}

// The check runs before emplace_back, so a duplicate never leaves a stray spec behind before the
// abort.
void Dispatcher::declare(const CommandSpec& spec, Body body) {
    if (m_bodies.contains(spec.name)) {
        spdlog::critical("a command declared twice: {}", spec.name);
        std::abort();
    }
    // The map keeps a pointer to the deque element, which stays valid because adding to a deque
    // moves no existing element.
    const CommandSpec& kept = m_specs.emplace_back(spec);
    m_bodies.emplace(kept.name, std::pair{&kept, std::move(body)});
}

const CommandSpec* Dispatcher::find(std::string_view name) const {
    const auto found = m_bodies.find(name);
    return found == m_bodies.end() ? nullptr : found->second.first;
}

std::string Dispatcher::not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

// On an unknown name the responder is never called; the caller answers instead.
bool Dispatcher::invoke(std::string_view name, json::Value args, bool bytes_payload,
                        Responder responder) {
    const auto found = m_bodies.find(name);
    if (found == m_bodies.end())
        return false;
    const CommandSpec* spec = found->second.first;
    const Body* body = &found->second.second;
    if (spec->runs == RunMode::Inline) {
        run(*spec, *body, std::move(args), bytes_payload, responder);
        return true;
    }
    // The task holds pointers into this dispatcher's containers and this pointer, so the
    // dispatcher must outlive every pending pool task.
    m_pool.spawn([this, spec, fn = body, args = std::move(args), bytes_payload,
                  responder = std::move(responder)]() mutable {
        run(*spec, *fn, std::move(args), bytes_payload, responder);
    });
    return true;
}

void Dispatcher::run(const CommandSpec& spec, const Body& body, json::Value args,
                     bool bytes_payload, Responder& responder) {
    Reply reply(std::move(responder));
    // State is loaded once per call, so a set_state that lands after this point is not seen by
    // this call.
    AppState* state = m_state.load();
    if (spec.needs_state && !state) {
        reply.reject_text("state not managed for field `state` on command `" +
                          std::string(spec.name) +
                          "`. Call `Dispatcher::set_state` before "
                          "using this command");
        return;
    }
    CommandCall call(spec, state, m_platform, m_pool, std::move(args), bytes_payload);
    // Every outcome answers exactly once: a result, an envelope, or a plain-text rejection.
    try {
        // A later body gets the Reply by value; copies it keeps share the flag, so its answer and
        // the catch handlers below cannot both reach the page.
        if (body.later)
            body.later(call, reply);
        else
            reply(body.now(call));
    } catch (const ArgumentFailure& failure) {
        reply.reject_text(failure.text);
    } catch (const StateMissing&) {
        reply.reject_text("state not managed for command `" + std::string(spec.name) + "`");
    } catch (const std::exception& e) {
        // Unknown exceptions are logged and answered as internal error envelopes, not as plain
        // text.
        spdlog::error("command {} failed unexpectedly: {}", spec.name, e.what());
        reply(AppError::internal(e.what()));
    } catch (...) {
        spdlog::error("command {} failed unexpectedly", spec.name);
        reply(AppError::internal("unexpected failure"));
    }
}

}  // namespace orvane::app
