#pragma once
// The commands on one access key of a credential: key_test (the stored key signs STS
// GetCallerIdentity, retried on timers while IAM propagates a new key), key_set_active and
// key_delete (IAM first, then the local row, each audited).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/state.hpp"
#include "base/error.hpp"
#include "base/json_record.hpp"
#include "iam/iam_api.hpp"
#include "store/credential_records.hpp"

namespace orvane::app {
class Dispatcher;
}  // namespace orvane::app

namespace orvane::credentials {

// Whether STS accepted the key as the expected user, after how many requests.
struct KeyTestResult {
    bool ok = false;
    std::optional<std::string> arn;
    std::uint32_t attempts = 0;
    std::string message;
};
constexpr auto describe(const KeyTestResult*) {
    using R = KeyTestResult;
    return json::record<R>("KeyTestResult", json::field("ok", &R::ok), json::field("arn", &R::arn),
                           json::field("attempts", &R::attempts),
                           json::field("message", &R::message));
}

// A new key is refused with these codes until IAM has propagated it; every other refusal is
// final. The key test makes at most kKeyTestAttempts requests and waits 2 x n seconds after the
// n-th of these refusals.
inline constexpr std::uint32_t kKeyTestAttempts = 5;
bool is_propagation_refusal(const AppError& error);

// Each holds the credential's lock for its whole run and answers the key row as saved.
Result<store::AccessKey> set_key_active(app::AppState& state, std::string_view key_id,
                                        iam::KeyActivation activation);
Result<store::AccessKey> delete_key(app::AppState& state, std::string_view key_id);

void register_key_commands(app::Dispatcher& dispatcher);

}  // namespace orvane::credentials
