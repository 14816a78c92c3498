#pragma once
// The bucket commands: buckets_cached, buckets_discover and bucket_inspect.

namespace orvane::app {
class Dispatcher;
}  // namespace orvane::app

namespace orvane::insights {

void register_bucket_commands(app::Dispatcher& dispatcher);

}  // namespace orvane::insights
