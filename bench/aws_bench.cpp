// 1,000 sequential STS GetCallerIdentity calls against a local moto_server on one connection:
// ours, then botocore's (Debian's python3-botocore) in one Python process, and their ratio.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "aws/sts.hpp"
#include "support/moto_server.hpp"

extern char** environ;

namespace {

constexpr int kCalls = 1000;
std::string g_endpoint;

orvane::aws::ClientConfig config() {
    orvane::aws::AwsCredentials credentials{
        "AKIDEXAMPLE", orvane::SecretString(std::string("secret")), {}, {}};
    auto c = orvane::aws::ClientConfig::make(
        "us-east-1", orvane::aws::static_credentials("Orvane", std::move(credentials)));
    std::string endpoint = g_endpoint;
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
BENCHMARK(BM_GetCallerIdentityOrvane)->Iterations(kCalls)->Unit(benchmark::kMicrosecond);

double botocore_seconds() {
    std::string script =
        "import time, botocore.session\n"
        "s = botocore.session.get_session()\n"
        "c = s.create_client('sts', region_name='us-east-1', endpoint_url='" +
        g_endpoint +
        "', aws_access_key_id='AKIDEXAMPLE', aws_secret_access_key='secret')\n"
        "c.get_caller_identity()\n"
        "t = time.perf_counter()\n"
        "for _ in range(" +
        std::to_string(kCalls) +
        "): c.get_caller_identity()\n"
        "print(time.perf_counter() - t)\n";
    std::string command = "/usr/bin/python3 -c \"" + script + "\"";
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
    const int port = orvane::testing::free_loopback_port();
    std::string p = std::to_string(port);
    std::vector<std::string> args = {"moto_server", "-H", "127.0.0.1", "-p", p};
    std::vector<char*> argp;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argp[0], &actions, &attributes, argp.data(), environ) != 0) {
        std::cerr << "moto_server could not be started\n";
        return 1;
    }
    for (int i = 0; i < 1200 && !orvane::testing::port_answers(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    g_endpoint = "http://127.0.0.1:" + p;

    benchmark::Initialize(&argc, argv);
    auto start = std::chrono::steady_clock::now();
    benchmark::RunSpecifiedBenchmarks();
    double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double theirs = botocore_seconds();
    std::printf(
        "orvane: %d calls in %.3f s; botocore: %d calls in %.3f s; botocore/orvane = %.2f\n",
        kCalls, ours, kCalls, theirs, theirs > 0 ? theirs / ours : 0.0);
    benchmark::Shutdown();
    ::kill(-pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return 0;
}
