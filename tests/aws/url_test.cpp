// The URL parser against a table of tricky inputs and, as the oracle, Node's URL class (the
// WHATWG implementation the machine has): every table row and a generated corpus of scheme,
// slash, host and port combinations must parse, or fail, exactly as Node does.

#include "aws/url.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "support/temp_dir.hpp"

namespace orvane::aws {
namespace {

using namespace std::string_literals;

// Expected outcome of one input: the scheme lower-cased, and the host in serialized form, such as
// punycode for an IDN or a compressed bracketed IPv6 address.
struct Case {
    std::string input;
    bool ok;
    std::string scheme;  // when ok
    std::string host;    // when ok; "" for none
    std::string port;    // when ok; "" for none or the default
};

const std::vector<Case>& table() {
    // Rows follow Node's outcomes. Leading and trailing C0 controls and spaces are trimmed but a
    // no-break space is not, tabs and newlines inside are dropped, and numeric hosts are
    // normalised, so 0x7f.1 gives 127.0.0.1. A port equal to the default, as :443 or :0443 for
    // https, is "". The "\x7f" "b" split stops the escape from taking b as a hex digit, and the s
    // suffix keeps the NUL of the last row inside the string.
    static const std::vector<Case> cases = {
        {"https://example.awsapps.com/start", true, "https", "example.awsapps.com", ""},
        {"HTTPS://Example.AWSAPPS.com/start#/", true, "https", "example.awsapps.com", ""},
        {"hTtPs://x.com", true, "https", "x.com", ""},
        {"  https://x.com/start  ", true, "https", "x.com", ""},
        {"\t\x01https://x.com\x1f ", true, "https", "x.com", ""},
        {"\u00a0https://x.com", false, "", "", ""},
        {"https://x.com\u00a0", false, "", "", ""},
        {"ht\ttps://ex\nample.com/", true, "https", "example.com", ""},
        {"https:host", true, "https", "host", ""},
        {"https:/host", true, "https", "host", ""},
        {"https:\\\\host\\path", true, "https", "host", ""},
        {"https:////host", true, "https", "host", ""},
        {"https://", false, "", "", ""},
        {"https:", false, "", "", ""},
        {"https:///", false, "", "", ""},
        {"https://?q", false, "", "", ""},
        {"https://user@", false, "", "", ""},
        {"https://user:pw@host", true, "https", "host", ""},
        {"https://a@b@host", true, "https", "host", ""},
        {"https://:443", false, "", "", ""},
        {"https://exa mple.com", false, "", "", ""},
        {"https://example.com /start", false, "", "", ""},
        {"https://example.com/ start", true, "https", "example.com", ""},
        {"https://ex%41mple.com", true, "https", "example.com", ""},
        {"https://ex%20ample.com", false, "", "", ""},
        {"https://ex%zzample.com", false, "", "", ""},
        {"https://%E2%98%83.com", true, "https", "xn--n3h.com", ""},
        {"https://b\u00fccher.de", true, "https", "xn--bcher-kva.de", ""},
        {"https://EXAMPLE\u3002com", true, "https", "example.com", ""},
        {"https://\u00ad/", false, "", "", ""},
        {"https://xn--a.com", false, "", "", ""},
        {"https://a..b", true, "https", "a..b", ""},
        {"https://-x-.com", true, "https", "-x-.com", ""},
        {"https://a<b", false, "", "", ""},
        {"https://a%b", false, "", "", ""},
        {"https://a\x7f"
         "b",
         false, "", "", ""},
        {"https://[::1]", true, "https", "[::1]", ""},
        {"https://[::1]:8443/x", true, "https", "[::1]", "8443"},
        {"https://[0:0:0:0:0:ffff:1.2.3.4]", true, "https", "[::ffff:102:304]", ""},
        {"https://[1:0:0:2:0:0:0:3]", true, "https", "[1:0:0:2::3]", ""},
        {"https://[::1", false, "", "", ""},
        {"https://[1:2:3:4:5:6:7:8:9]", false, "", "", ""},
        {"https://[1::2::3]", false, "", "", ""},
        {"https://[::1.2.3.256]", false, "", "", ""},
        {"https://[g::]", false, "", "", ""},
        {"https://1.2.3.4", true, "https", "1.2.3.4", ""},
        {"https://0x7f.1", true, "https", "127.0.0.1", ""},
        {"https://017700000001", true, "https", "127.0.0.1", ""},
        {"https://256.0.0.1", false, "", "", ""},
        {"https://1.2.3.4.5", false, "", "", ""},
        {"https://4294967296", false, "", "", ""},
        {"https://foo.1", false, "", "", ""},
        {"https://foo.0x", false, "", "", ""},
        {"https://1.2.3.", true, "https", "1.2.0.3", ""},
        {"https://x.com:443", true, "https", "x.com", ""},
        {"https://x.com:0443", true, "https", "x.com", ""},
        {"https://x.com:80", true, "https", "x.com", "80"},
        {"https://x.com:", true, "https", "x.com", ""},
        {"https://x.com:65536", false, "", "", ""},
        {"https://x.com:8x", false, "", "", ""},
        {"https://x.com:-1", false, "", "", ""},
        {"http://x.com", true, "http", "x.com", ""},
        {"ftp://x.com:21", true, "ftp", "x.com", ""},
        {"file:///etc/passwd", true, "file", "", ""},
        {"file://localhost/x", true, "file", "", ""},
        {"file://C:/x", true, "file", "", ""},
        {"file://a b/", false, "", "", ""},
        {"file://host:1/", false, "", "", ""},
        {"mailto:someone@example.com", true, "mailto", "", ""},
        {"foo://", true, "foo", "", ""},
        {"foo://exa mple", false, "", "", ""},
        {"foo://EX%zz\u00fc:99", true, "foo", "EX%zz%C3%BC", "99"},
        {"foo://:99", false, "", "", ""},
        {"a+b-c.d:x", true, "a+b-c.d", "", ""},
        {"example.awsapps.com/start", false, "", "", ""},
        {"start", false, "", "", ""},
        {"", false, "", "", ""},
        {"   ", false, "", "", ""},
        {"1https://x.com", false, "", "", ""},
        {"ht_tps://x.com", false, "", "", ""},
        {"//x.com/start", false, "", "", ""},
        {"https://a\0b.com"s, false, "", "", ""},
    };
    // Built once and shared by both table tests.
    return cases;
}

// Reduces a parse to the shape the Node script prints. A failure is only {"ok": false}, and a
// missing host or port becomes "", so both sides can be compared as written text.
json::Value outcome(std::string_view input) {
    auto url = parse_url(input);
    if (!url)
        return json::Value::object({{"ok", false}});
    return json::Value::object({{"ok", true},
                                {"scheme", url->scheme},
                                {"host", url->host.value_or("")},
                                {"port", url->port ? std::to_string(*url->port) : ""}});
}

// Node's verdicts for the inputs, in the same form as outcome().
std::vector<json::Value> node_outcomes(const std::vector<std::string>& inputs) {
    // argv cannot carry a NUL byte, so the inputs travel to Node through a JSON file and the
    // verdicts come back the same way.
    orvane::testing::TempDir dir;
    json::Value array = json::Value::array();
    for (const auto& input : inputs) array.push_back(input);
    std::ofstream(dir.path() / "inputs.json") << json::write(array);
    // protocol keeps its trailing colon, which slice removes. hostname and port are strings, and
    // any throw from the URL constructor counts as a failure.
    std::ofstream(dir.path() / "oracle.js")
        << "const fs = require('fs');\n"
           "const inputs = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));\n"
           "const out = inputs.map((s) => {\n"
           "  try {\n"
           "    const u = new URL(s);\n"
           "    return {ok: true, scheme: u.protocol.slice(0, -1), host: u.hostname, port: "
           "u.port};\n"
           "  } catch (e) { return {ok: false}; }\n"
           "});\n"
           "fs.writeFileSync(process.argv[3], JSON.stringify(out));\n";
    // The paths are single-quoted for the shell, so a space in the temp path doesn't split
    // arguments.
    const std::string command = "node '" + (dir.path() / "oracle.js").string() + "' '" +
                                (dir.path() / "inputs.json").string() + "' '" +
                                (dir.path() / "out.json").string() + "'";
    const int status = std::system(command.c_str());
    // A non-zero status is reported, but reading continues; a missing out.json then also fails
    // below.
    EXPECT_EQ(status, 0) << "node (the oracle) must be on PATH: " << command;
    std::ifstream in(dir.path() / "out.json");
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = json::parse(text.str());
    // An unreadable or non-array answer gives an empty vector, which the callers' size assertions
    // reject.
    if (!parsed || !parsed->is_array()) {
        ADD_FAILURE() << "unreadable oracle answer";
        return {};
    }
    return parsed->items();
}

// JSON quoting escapes control characters and NULs, so failure messages show the input
// unambiguously.
std::string printable(std::string_view s) {
    std::string out;
    json::write_quoted(out, s);
    return out;
}

TEST(UrlParser, TableGivesTheExpectedSchemeHostAndPort) {
    for (const auto& c : table()) {
        json::Value expected =
            c.ok ? json::Value::object(
                       {{"ok", true}, {"scheme", c.scheme}, {"host", c.host}, {"port", c.port}})
                 : json::Value::object({{"ok", false}});
        // Both sides are written to text and compared; they carry the same keys in the same order.
        EXPECT_EQ(json::write(outcome(c.input)), json::write(expected)) << printable(c.input);
    }
}

// Checks the same table against Node, so a table expectation that Node disagrees with fails here
// even when the parser matches the table.
TEST(UrlParser, TableAgreesWithNode) {
    std::vector<std::string> inputs;
    for (const auto& c : table()) inputs.push_back(c.input);
    auto oracle = node_outcomes(inputs);
    ASSERT_EQ(oracle.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(json::write(outcome(inputs[i])), json::write(oracle[i])) << printable(inputs[i]);
}

// Crosses 7 schemes, 7 separators, 57 hosts and 12 tails: 7 × 7 × 57 × 12 = 33,516 inputs, all
// sent to Node in one run.
TEST(UrlParser, GeneratedCorpusAgreesWithNode) {
    // Special schemes in mixed case, then file, the non-special foo, and h1, which contains a
    // digit.
    const std::vector<std::string> schemes = {"https", "HTTPS", "hTTp", "wss", "file", "foo", "h1"};
    // Separators vary the slash count and direction, and add userinfo with credentials or an empty
    // one.
    const std::vector<std::string> slashes = {"://", ":", ":/", ":\\", ":///", "://u:p@", ":@"};
    // Hosts cover percent escapes, IPv4 forms in decimal, octal and hex, valid and malformed IPv6,
    // IDN and mapped characters, forbidden code points, drive-letter shapes and userinfo
    // leftovers. "\x01" "a" is split so that the escape stops before a.
    const std::vector<std::string> hosts = {
        "",
        "x.com",
        "X.COM.",
        "a b",
        "a%2Eb",
        "a%2fb",
        "%41",
        "%",
        "[::]",
        "[::ffff:0:1]",
        "[1:2::3:4]",
        "[::1:2::]",
        "[:1]",
        "[1:2:3:4:5:6:7:8]",
        "[1:2:3:4:5:6:1.2.3.4]",
        "[1.2.3.4]",
        "0",
        "0x",
        "0x0.0",
        "09",
        "08.1",
        "1.2.3.4.",
        "1..2",
        "255.255.255.255",
        "4294967295",
        "0xffffffff1",
        "1.0x100",
        "a.1e",
        "a.0x1g",
        "\u00e9.fr",
        "xn--nxasmq6b",
        "xn--ls8h.la",
        "a\u200db",
        "\u05d0.com",
        "\u05d0a.com",
        "\uff21.com",
        "a\u2024b",
        "\u00df.de",
        "a\u0301",
        "\u0301a",
        "ab--c",
        "a_b",
        "a~b",
        "a*b",
        "a^b",
        "a|b",
        "a`b",
        "a{b}",
        "localhost",
        "C:",
        "c|",
        "@",
        "a@b",
        "a:b@c",
        "\u00a0",
        "\x01"
        "a",
        "a\x7f",
    };
    // Tails probe an empty port, a leading zero, the largest valid port, one out of range and a
    // non-numeric one. They also cover path, query and fragment starts, a backslash and a trailing
    // space.
    const std::vector<std::string> tails = {"",    ":",      ":443", ":08", ":65535", ":99999",
                                            ":1a", "/p?q#f", "?q",   "#f",  "\\x",    " "};
    std::vector<std::string> inputs;
    for (const auto& scheme : schemes)
        for (const auto& slash : slashes)
            for (const auto& host : hosts)
                for (const auto& tail : tails) inputs.push_back(scheme + slash + host + tail);
    auto oracle = node_outcomes(inputs);
    ASSERT_EQ(oracle.size(), inputs.size());
    // Reporting stops after 25 mismatches so that one systematic difference doesn't flood the
    // output; the test still fails.
    int mismatches = 0;
    for (std::size_t i = 0; i < inputs.size() && mismatches < 25; ++i) {
        const std::string ours = json::write(outcome(inputs[i]));
        const std::string theirs = json::write(oracle[i]);
        if (ours != theirs) {
            ++mismatches;
            ADD_FAILURE() << printable(inputs[i]) << "\n  ours: " << ours << "\n  node: " << theirs;
        }
    }
}

}  // namespace
}  // namespace orvane::aws
