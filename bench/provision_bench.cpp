// Provisioning against a local moto_server: the AWS requests of one provision and of resumes
// (counted through the test fake's request log), then the wall time of whole provisions through
// the real dispatcher, next to the same IAM calls made by botocore (Debian's python3-botocore;
// its python has no boto3) in one Python process, and their ratio.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/lock_triggers.hpp"
#include "app/startup.hpp"
#include "app/state.hpp"
#include "app/tasks.hpp"
#include "base/json.hpp"
#include "command_registry.hpp"
#include "support/moto_server.hpp"
#include "support/null_platform.hpp"

extern char** environ;

namespace {

using orvane::json::Value;

constexpr int kProvisions = 30;
constexpr const char* kPolicyDocument =
    R"({"Version":"2012-10-17","Statement":[{"Sid":"ListScopedBuckets","Effect":"Allow",)"
    R"("Action":["s3:ListBucket"],"Resource":["arn:aws:s3:::reports-bucket"]},{"Sid":)"
    R"("ObjectAccess","Effect":"Allow","Action":["s3:GetObject"],"Resource":)"
    R"(["arn:aws:s3:::reports-bucket/*"]}]})";

// A child in its own process group, ended with its group.
struct Child {
    pid_t pid = -1;
    int out = -1;
    ~Child() {
        if (pid > 0) {
            ::kill(-pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        if (out >= 0)
            ::close(out);
    }
};

bool spawn(Child& child, std::vector<std::string> args, bool capture) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipe_fds[2] = {-1, -1};
    if (capture && ::pipe(pipe_fds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (capture) {
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const bool ok =
        posix_spawnp(&child.pid, argv[0], &actions, &attributes, argv.data(), environ) == 0;
    if (capture) {
        ::close(pipe_fds[1]);
        child.out = pipe_fds[0];
    }
    return ok;
}

std::string run_text(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
        pclose(pipe);
    }
    return out;
}

// The application as the window runs it, without the window: start-up, pool, dispatcher.
class Host {
  public:
    explicit Host(const std::filesystem::path& dir) {
        m_state = std::move(orvane::app::setup_state(dir).value());
        orvane::register_all_commands(m_dispatcher);
        m_dispatcher.set_state(m_state.get());
    }
    ~Host() { orvane::app::on_exit(*m_state); }

    // The answer, or {"err": rejection}.
    Value call(const std::string& cmd, Value args) {
        std::promise<Value> answer;
        orvane::app::Responder responder{[&](const Value& v) { answer.set_value(v); },
                                         [&](const Value& v) {
                                             answer.set_value(Value::object({{"err", v}}));
                                         }};
        m_dispatcher.invoke(cmd, std::move(args), false, responder);
        return answer.get_future().get();
    }

    // An unlocked vault, one workspace and one connected account.
    std::string connect() {
        call("vault_initialize", Value::object({{"password", "Tangerine-Harbor-42"}}));
        Value workspace =
            call("workspace_create", Value::object({{"input", Value::object({{"name", "Ops"}})}}));
        m_workspace = workspace.find("id")->as_string();
        Value account = call(
            "account_create",
            Value::object(
                {{"input",
                  Value::object(
                      {{"workspaceId", m_workspace},
                       {"displayName", "Bench"},
                       {"authMethod", Value::object({{"type", "access_key"},
                                                     {"accessKeyId", "AKIAIOSFODNN7EXAMPLE"},
                                                     {"hasSessionToken", false}})},
                       {"region", "us-east-1"},
                       {"secret", Value::object({{"secretAccessKey", "secret"}})}})}}));
        if (!account.find("id"))
            std::cerr << "account_create: " << orvane::json::write(account) << '\n';
        m_account = account.find("id") ? account.find("id")->as_string() : "";
        return m_account;
    }

    Value provision(const std::string& name) {
        Value request = Value::object(
            {{"workspaceId", m_workspace},
             {"accountPk", m_account},
             {"metadata", Value::object({{"name", name}, {"environment", "staging"}})},
             {"policyConfig",
              Value::object(
                  {{"buckets", Value::array({Value::object({{"name", "reports-bucket"}})})},
                   {"actions", Value::array({"s3:GetObject", "s3:ListBucket"})}})},
             {"rotationDays", 90}});
        return call("credential_provision", Value::object({{"request", std::move(request)}}));
    }

  private:
    orvane::testing::NullPlatform m_platform;
    orvane::app::TaskPool m_pool{4};
    orvane::app::Dispatcher m_dispatcher{m_platform, m_pool};
    std::unique_ptr<orvane::app::AppState> m_state;
    std::string m_workspace;
    std::string m_account;
};

std::string g_fake;
Host* g_timed = nullptr;

void fake_post(const std::string& path, const std::string& body) {
    run_text("curl -s -X POST -H 'Content-Type: application/json' --data '" + body + "' " + g_fake +
             path);
}

std::vector<std::string> fake_ops() {
    std::vector<std::string> ops;
    auto log = orvane::json::parse(run_text("curl -s " + g_fake + "/__log"));
    if (log.ok())
        for (const auto& entry : log->items()) ops.push_back(entry.find("op")->as_string());
    return ops;
}

void print_ops(const std::string& what, const std::vector<std::string>& ops) {
    std::printf("%s: %zu requests:", what.c_str(), ops.size());
    for (const auto& op : ops) std::printf(" %s", op.c_str());
    std::printf("\n");
}

// The requests of a provision, and of resumes after a stop at the user and at the attachment.
void count_requests(Host& host) {
    host.connect();
    fake_post("/__reset", "{}");
    host.provision("Counted");
    print_ops("provision", fake_ops());
    for (const std::string op : {"CreateUser", "AttachUserPolicy"}) {
        fake_post("/__control", R"({"faults":[{"op":")" + op +
                                    R"(","kind":"error","status":409,"code":"LimitExceeded"}]})");
        Value failed = host.provision("Stopped");
        (void)failed;
        auto list = host.call("credentials_list", Value::object());
        std::string id;
        for (const auto& c : list.items())
            if (c.find("provisionState")->as_string() != "complete")
                id = c.find("id")->as_string();
        fake_post("/__reset", "{}");
        host.call("credential_resume", Value::object({{"id", id}}));
        print_ops("resume after a failed " + op, fake_ops());
    }
}

void BM_ProvisionOrvane(benchmark::State& state) {
    int n = 0;
    for (auto _ : state) {
        Value c = g_timed->provision("Timed-" + std::to_string(n++));
        if (!c.find("id"))
            state.SkipWithError(orvane::json::write(c).c_str());
    }
}
BENCHMARK(BM_ProvisionOrvane)->Iterations(kProvisions)->Unit(benchmark::kMillisecond);

double botocore_seconds(const std::string& endpoint) {
    const std::string script =
        "import time, uuid, botocore.session\n"
        "s = botocore.session.get_session()\n"
        "kw = dict(region_name='us-east-1', endpoint_url='" +
        endpoint +
        "', aws_access_key_id='AKIAIOSFODNN7EXAMPLE', aws_secret_access_key='secret')\n"
        "sts = s.create_client('sts', **kw)\n"
        "iam = s.create_client('iam', **kw)\n"
        "doc = '" +
        kPolicyDocument +
        "'\n"
        "def one(i):\n"
        "    name = 'cvn-boto-%d-%s' % (i, uuid.uuid4().hex[:6])\n"
        "    tags = [{'Key': 'orvane:managed', 'Value': 'true'}, {'Key': 'orvane:credential-id',"
        " 'Value': str(uuid.uuid4())}, {'Key': 'orvane:workspace-id', 'Value': 'w'},"
        " {'Key': 'orvane:marker', 'Value': uuid.uuid4().hex[:16]}, {'Key': 'orvane:name',"
        " 'Value': name}, {'Key': 'orvane:environment', 'Value': 'staging'}, {'Key':"
        " 'orvane:bucket', 'Value': 'reports-bucket'}]\n"
        "    sts.get_caller_identity()\n"
        "    try:\n"
        "        iam.get_user(UserName=name)\n"
        "    except iam.exceptions.NoSuchEntityException:\n"
        "        pass\n"
        "    iam.create_user(UserName=name, Path='/orvane/', Tags=tags)\n"
        "    iam.list_policies(Scope='Local', PathPrefix='/orvane/')\n"
        "    arn = iam.create_policy(PolicyName=name + '-policy', Path='/orvane/',"
        " PolicyDocument=doc, Description=\"Managed by Orvane for credential '\" + name + \"'\","
        " Tags=tags)['Policy']['Arn']\n"
        "    iam.attach_user_policy(UserName=name, PolicyArn=arn)\n"
        "    iam.create_access_key(UserName=name)\n"
        "one(-1)\n"
        "t = time.perf_counter()\n"
        "for i in range(" +
        std::to_string(kProvisions) +
        "): one(i)\n"
        "print(time.perf_counter() - t)\n";
    const std::string path = "/tmp/orvane-provision-bench.py";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs(script.c_str(), f);
        std::fclose(f);
    }
    const std::string out = run_text("/usr/bin/python3 " + path);
    std::remove(path.c_str());
    return out.empty() ? -1 : std::atof(out.c_str());
}

bool wait_for_port(Child& child, std::string& port) {
    std::string line;
    char c = 0;
    while (::read(child.out, &c, 1) == 1 && c != '\n') line.push_back(c);
    if (!line.starts_with("PORT "))
        return false;
    port = line.substr(5);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path root =
        fs::temp_directory_path() / ("orvane-provision-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);

    Child moto;
    Child fake;
    std::string fake_port;
    const std::string moto_port = std::to_string(orvane::testing::free_loopback_port());
    if (!spawn(moto, {"moto_server", "-H", "127.0.0.1", "-p", moto_port}, false)) {
        std::cerr << "moto_server could not be started\n";
        return 1;
    }
    const std::string moto_url = "http://127.0.0.1:" + moto_port;
    for (int i = 0; i < 600 && run_text("curl -s -o /dev/null -w '%{http_code}' " + moto_url +
                                        "/moto-api/") != "200";
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!spawn(fake,
               {"/usr/bin/python3", std::string(ORVANE_SOURCE_DIR) + "/tests/support/aws_fake.py",
                "--moto", moto_url},
               true) ||
        !wait_for_port(fake, fake_port)) {
        std::cerr << "the AWS fake could not be started\n";
        return 1;
    }
    g_fake = "http://127.0.0.1:" + fake_port;
    ::setenv("AWS_MAX_ATTEMPTS", "1", 1);

    ::setenv("AWS_ENDPOINT_URL", g_fake.c_str(), 1);
    {
        Host counting(root / "counting");
        count_requests(counting);
    }

    ::setenv("AWS_ENDPOINT_URL", moto_url.c_str(), 1);
    Host timed(root / "timed");
    timed.connect();
    timed.provision("Warm-up");
    g_timed = &timed;
    benchmark::Initialize(&argc, argv);
    const auto start = std::chrono::steady_clock::now();
    benchmark::RunSpecifiedBenchmarks();
    const double ours =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double theirs = botocore_seconds(moto_url);
    std::printf(
        "orvane: %d provisions in %.3f s (%.1f ms each); botocore, same IAM calls: %.3f s "
        "(%.1f ms each); orvane/botocore = %.2f\n",
        kProvisions, ours, 1000 * ours / kProvisions, theirs, 1000 * theirs / kProvisions,
        theirs > 0 ? ours / theirs : 0.0);
    benchmark::Shutdown();
    fs::remove_all(root);
    return 0;
}
