// Speed of the policy generator on a request near the IAM size limit, and of the canonical
// hash on a document of about 6 KiB.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "credentials/policy_document.hpp"
#include "credentials/policy_hash.hpp"

namespace {

// Eight buckets, most with several prefixes, every action group, all restrictions: the
// document lands just under the limit.
orvane::store::PolicyConfig maximal_request() {
    orvane::store::PolicyConfig config;
    config.template_ = orvane::store::PolicyTemplate::Custom;
    for (int b = 0; b < 8; ++b) {
        orvane::store::BucketScope scope;
        scope.name = " analytics-bucket-" + std::to_string(b) + " ";
        for (int p = 0; p < (b % 3 == 0 ? 0 : 4); ++p)
            scope.prefixes.push_back("team-" + std::to_string(p) + "/");
        config.buckets.push_back(std::move(scope));
    }
    config.actions = {"s3:PutObject",         "s3:GetObject",     "s3:ListBucket",
                      "s3:GetBucketLocation", " s3:DeleteObject", "s3:GetObject"};
    config.require_tls = true;
    config.source_ips = {"10.0.0.0/8", "192.168.1.10", "2001:db8::/32"};
    config.deny_guardrails = false;
    return config;
}

void BM_PolicyPreviewMaximal(benchmark::State& state) {
    const orvane::store::PolicyConfig request = maximal_request();
    auto probe = orvane::credentials::build_policy_document(request);
    if (!probe.ok()) {
        state.SkipWithError(probe.error().text().c_str());
        return;
    }
    state.counters["sizeChars"] = static_cast<double>(probe.value().size_chars);
    for (auto _ : state) {
        auto preview = orvane::credentials::build_policy_document(request);
        benchmark::DoNotOptimize(preview);
    }
}
BENCHMARK(BM_PolicyPreviewMaximal)->Unit(benchmark::kMicrosecond);

void BM_PolicyHash6KiB(benchmark::State& state) {
    auto preview = orvane::credentials::build_policy_document(maximal_request());
    if (!preview.ok()) {
        state.SkipWithError(preview.error().text().c_str());
        return;
    }
    const std::string document = preview.value().document;
    state.counters["bytes"] = static_cast<double>(document.size());
    for (auto _ : state) {
        auto hash = orvane::credentials::policy_hash(document);
        benchmark::DoNotOptimize(hash);
    }
}
BENCHMARK(BM_PolicyHash6KiB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
