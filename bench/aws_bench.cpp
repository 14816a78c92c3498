// 1,000 sequential STS GetCallerIdentity calls against a local moto_server on one connection:
// ours, then botocore's (Debian's python3-botocore) in one Python process, and their ratio.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "aws/sts.hpp"
#include "support/moto_server.hpp"

namespace {

// Both sides make this many calls, so the printed ratio compares equal work.
constexpr int kCalls = 1000;
// main sets this from moto before any benchmark runs; config() and botocore_seconds() both read
// it.
std::string g_endpoint;

orvane::aws::ClientConfig config() {
    orvane::aws::AwsCredentials credentials = orvane::testing::MotoServer::instance().admin();
    auto c = orvane::aws::ClientConfig::make(
        "us-east-1", orvane::aws::static_credentials("Orvane", std::move(credentials)));
    std::string endpoint = g_endpoint;
    // The lambda captures its own copy of the endpoint. A lookup of AWS_ENDPOINT_URL yields the
    // moto endpoint, and every other variable reads as unset.
    c.env = [endpoint](std::string_view name) -> std::optional<std::string> {
        if (name == "AWS_ENDPOINT_URL")
            return endpoint;
        return std::nullopt;
    };
    return c;
}

void BM_GetCallerIdentityOrvane(benchmark::State& state) {
    orvane::aws::StsClient sts(config());
    for (auto _ : state) {
        auto identity = sts.get_caller_identity();
        if (!identity.ok())
            state.SkipWithError(identity.error().description.c_str());
        benchmark::DoNotOptimize(identity);
    }
}
// A fixed iteration count makes the timed run send exactly kCalls requests on the one client.
BENCHMARK(BM_GetCallerIdentityOrvane)->Iterations(kCalls)->Unit(benchmark::kMicrosecond);

double botocore_seconds() {
    const auto& admin = orvane::testing::MotoServer::instance().admin();
    // The script makes one call before starting its timer, then times kCalls calls and prints the
    // elapsed seconds on stdout.
    std::string script =
        "import time, botocore.session\n"
        "s = botocore.session.get_session()\n"
        "c = s.create_client('sts', region_name='us-east-1', endpoint_url='" +
        g_endpoint + "', aws_access_key_id='" + admin.access_key_id + "', aws_secret_access_key='" +
        std::string(admin.secret_access_key.view()) +
        "')\n"
        "c.get_caller_identity()\n"
        "t = time.perf_counter()\n"
        "for _ in range(" +
        std::to_string(kCalls) +
        "): c.get_caller_identity()\n"
        "print(time.perf_counter() - t)\n";
    // The script goes to the shell inside double quotes, so its own string literals use single
    // quotes.
    std::string command = "/usr/bin/python3 -c \"" + script + "\"";
    // -1 stands for failure when no pipe opens or no number can be read back.
    double seconds = -1;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", &seconds) != 1)
            seconds = -1;
        pclose(pipe);
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    auto& moto = orvane::testing::MotoServer::instance();
    if (!moto.running()) {
        std::cerr << moto.error() << "\n";
        return 1;
    }
    g_endpoint = moto.endpoint();

    benchmark::Initialize(&argc, argv);
    auto start = std::chrono::steady_clock::now();
    benchmark::RunSpecifiedBenchmarks();
    // Wall time around the whole benchmark run, so it also covers client construction and the
    // framework's own overhead.
    double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double theirs = botocore_seconds();
    std::printf(
        "orvane: %d calls in %.3f s; botocore: %d calls in %.3f s; botocore/orvane = %.2f\n",
        kCalls, ours, kCalls, theirs, theirs > 0 ? theirs / ours : 0.0);
    benchmark::Shutdown();
    return 0;
}
