// Parse and write speed of the JSON layer on a document of about 1 MiB shaped like the
// program's records: an array of objects with texts, numbers, flags and nested members.

#include <benchmark/benchmark.h>

#include <string>

#include "base/json.hpp"

namespace {

using orvane::json::Value;

Value make_document() {
    Value records = Value::array();
    std::string text;
    for (int i = 0; text.size() < 1024 * 1024; ++i) {
        Value record = Value::object();
        record.add("id", "4f0c2b1e-7a7d-4c3b-9d2e-" + std::to_string(100000000000 + i));
        record.add("name", "credential \"" + std::to_string(i) + "\" for s3://bucket-" +
                               std::to_string(i % 97) + "/prefix/é");
        record.add("count", i);
        record.add("balance", -i * 3);
        record.add("ratio", i * 0.125 + 1e-3);
        record.add("active", i % 3 == 0);
        record.add("note", nullptr);
        Value tags = Value::array();
        for (int t = 0; t < 4; ++t) tags.push_back("tag-" + std::to_string((i + t) % 11));
        record.add("tags", std::move(tags));
        Value policy = Value::object();
        policy.add("requireTls", true);
        policy.add("buckets", Value::array({Value::object(
                                  {{"name", "bucket-a"}, {"prefixes", Value::array({"logs/"})}})}));
        policy.add("createdAt", "2026-12-14T20:03:26Z");
        record.add("policy", std::move(policy));
        records.push_back(std::move(record));
        if (i % 64 == 0)
            text = orvane::json::write(records);
    }
    return records;
}

const std::string& document_text() {
    static const std::string text = orvane::json::write(make_document());
    return text;
}

void BM_Parse(benchmark::State& state) {
    const std::string& text = document_text();
    for (auto _ : state) {
        auto parsed = orvane::json::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
    state.counters["doc_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_Write(benchmark::State& state) {
    const Value document = orvane::json::parse(document_text()).value();
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out = orvane::json::write(document);
        size = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(size));
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

void BM_WritePretty(benchmark::State& state) {
    const Value document = orvane::json::parse(document_text()).value();
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out = orvane::json::write_pretty(document);
        size = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(size));
}
BENCHMARK(BM_WritePretty)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
