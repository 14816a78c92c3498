#pragma once
// The bucket commands: buckets_cached, buckets_discover and bucket_inspect.

namespace orvane {

class Dispatcher;

void register_bucket_commands(Dispatcher& dispatcher);

}  // namespace orvane
