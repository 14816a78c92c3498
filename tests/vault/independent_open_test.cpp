// An independent implementation (Python's `cryptography` package) opens the vault header and
// every secret from the documented format alone.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "app/state.hpp"
#include "store/schema.hpp"
#include "support/temp_dir.hpp"
#include "vault/secrets.hpp"
#include "vault/vault_service.hpp"
#include "vault_test_support.hpp"

namespace orvane::vault {
namespace {

// Runs a shell command through popen and returns everything it wrote to stdout, storing the pclose
// result in status. If popen fails, an empty string comes back and status is left unchanged, so
// callers seed status with a failing value such as -1.
std::string run(const std::string& command, int& status) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        return out;
    std::array<char, 4096> buffer{};
    // Reads in 4096-byte chunks until fread returns 0 at the end of the output. Stderr is not
    // captured unless the command redirects it itself.
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
        out.append(buffer.data(), n);
    // release() hands the stream over to the explicit pclose, so the unique_ptr deleter does not
    // close it a second time. The stored status is 0 only when the command exited with 0.
    status = ::pclose(pipe.release());
    return out;
}

// Wraps text in single quotes so that the script path, the database path and the password each
// reach the shell as one argument.
std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

TEST(IndependentImplementation, OpensTheHeaderAndEverySecret) {
    int status = -1;
    // Probes for the Argon2 module first. A nonzero status means python3 or the package is
    // missing, and the test is skipped rather than failed.
    run("python3 -c 'import cryptography.hazmat.primitives.kdf.argon2' 2>/dev/null", status);
    if (status != 0)
        GTEST_SKIP() << "python3 with the cryptography package (Argon2id) is not available";

    orvane::testing::TempDir dir;
    const auto path = dir.path() / "vault.db";
    const std::string password = "Tangerine-Harbor-42";
    std::string data_key_hex;
    {
        auto conn = store::Connection::open(path);
        ASSERT_TRUE(conn.ok());
        ASSERT_TRUE(store::migrate(*conn).ok());
        app::AppState state(std::move(conn).value(), path);
        ASSERT_TRUE(initialize_vault(state, SecretString(password)).ok());
        {
            // Copies the unwrapped data key as 64 hex characters while the slot lock is held, so
            // it can be compared with the key the script recovers.
            auto slot = state.vault.data_key.lock();
            ASSERT_TRUE(slot && **slot);
            data_key_hex = fixture::to_hex((**slot)->key().data(), 32);
        }
        const std::pair<std::string_view, std::string_view> secrets[] = {
            {store::kAwsSecretAccessKey, "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"},
            {store::kAccountSecret, R"({"type":"access_key","secretAccessKey":"s3cr\u00e9t"})"},
        };
        // Gives the rows the ids row-1 and row-2 and the ref ids ref-1 and ref-2, which is the
        // order the script's listing is expected to match.
        int n = 0;
        for (const auto& [kind, plain] : secrets) {
            const std::string id = "row-" + std::to_string(++n);
            auto blob = seal_secret(state.vault, id, kind, as_bytes(plain));
            ASSERT_TRUE(blob.ok());
            ASSERT_TRUE(store::upsert_secret_row(*state.db.lock().value(), id, kind,
                                                 "ref-" + std::to_string(n), blob.value())
                            .ok());
        }
    }

    const std::string script = std::string(ORVANE_SOURCE_DIR) + "/tests/vault/open_vault.py";
    const std::string out = run(
        "python3 " + quoted(script) + " " + quoted(path.string()) + " " + quoted(password), status);
    // Prints the script's output on failure so that its error is visible.
    ASSERT_EQ(status, 0) << out;
    auto opened = json::parse(out);
    ASSERT_TRUE(opened.ok()) << out;
    const json::Value& listed = *opened->find("secrets");
    ASSERT_EQ(listed.items().size(), 2u);
    EXPECT_EQ(json::write(listed),
              R"([{"id":"row-1","kind":"aws_secret_access_key","ref_id":"ref-1",)"
              R"("plaintext":"wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"},)"
              R"({"id":"row-2","kind":"account_secret","ref_id":"ref-2",)"
              R"("plaintext":"{\"type\":\"access_key\",\"secretAccessKey\":\"s3cr\\u00e9t\"}"}])");
    EXPECT_EQ(opened->find("data_key")->as_string(), data_key_hex);

    // The wrong password fails there too.
    run("python3 " + quoted(script) + " " + quoted(path.string()) + " wrong 2>/dev/null", status);
    // The script must exit nonzero when the password cannot open the header.
    EXPECT_NE(status, 0);
}

}  // namespace
}  // namespace orvane::vault
