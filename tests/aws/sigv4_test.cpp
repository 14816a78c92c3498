// SigV4: AWS's published examples, and a table of requests signed by ours and by botocore.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "aws/sigv4.hpp"
#include "base/json.hpp"

namespace orvane::aws {
namespace {

// Fixed signing instant for AWS's published examples. The IAM test below expects x-amz-date
// 20150830T123600Z, which sign_request derives from this value, so changing it changes every
// expected signature.
std::chrono::system_clock::time_point at_20150830_123600() {
    return std::chrono::system_clock::from_time_t(1440938160);
}

// Every case here signs with this secret, including the botocore rows, so our signature and
// botocore's come from the same key.
constexpr std::string_view kExampleSecret = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";

// sign_request adds the date header and the Authorization header to the request in place. That is
// why SignedHeaders lists x-amz-date although the test sets only host, and why Authorization is
// read back from the request.
TEST(SigV4, AwsTestSuiteGetVanilla) {
    HttpRequest request;
    request.method = "GET";
    request.host = "example.amazonaws.com";
    // The credential scope in Authorization is access key / date / region / service /
    // aws4_request, built from these fields. No session token is passed, so no token header joins
    // the signed list.
    auto result = sign_request(request, {"AKIDEXAMPLE", kExampleSecret, std::nullopt, "us-east-1",
                                         "service", at_20150830_123600()});
    EXPECT_EQ(result.signature, "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31");
    EXPECT_EQ(*request.header("Authorization"),
              "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/service/aws4_request, "
              "SignedHeaders=host;x-amz-date, "
              "Signature=5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31");
}

TEST(SigV4, DocumentedIamListUsersExample) {
    HttpRequest request;
    request.method = "GET";
    request.host = "iam.amazonaws.com";
    request.query = "Action=ListUsers&Version=2010-05-08";
    request.set_header("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    auto result = sign_request(request, {"AKIDEXAMPLE", kExampleSecret, std::nullopt, "us-east-1",
                                         "iam", at_20150830_123600()});
    // The canonical request is, in order: method, path, query, the lower-cased headers sorted by
    // name as name:value, a blank line ending the header block, the signed-header names joined by
    // semicolons, and the payload hash for the empty body.
    EXPECT_EQ(result.canonical_request,
              "GET\n/\nAction=ListUsers&Version=2010-05-08\n"
              "content-type:application/x-www-form-urlencoded; charset=utf-8\n"
              "host:iam.amazonaws.com\nx-amz-date:20150830T123600Z\n\n"
              "content-type;host;x-amz-date\n"
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(result.signature, "5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7");
}

// Everything outside letters, digits and -_.~ is percent-encoded with upper-case hex. By default
// the space becomes %20 and the slash %2F. With Slash::Keep the slash survives, and the euro sign
// becomes its three UTF-8 bytes.
TEST(SigV4, UriEncodeKeepsOnlyUnreserved) {
    EXPECT_EQ(uri_encode("a-b_c.d~e f/g+h=i&j*k%"), "a-b_c.d~e%20f%2Fg%2Bh%3Di%26j%2Ak%25");
    EXPECT_EQ(uri_encode("dir/key €", Slash::Keep), "dir/key%20%E2%82%AC");
}

// ---- the botocore table ----------------------------------------------------------------------

struct SignCase {
    const char* name;
    const char* method;
    const char* scheme;
    const char* host;
    // Written into the request and so into request.url(). The rows that name no port use 0.
    int port;
    const char* path;
    const char* query;
    std::vector<std::pair<std::string, std::string>> headers;
    // Signed by us and passed to botocore verbatim, so form fields already percent-encoded, such
    // as s3%3AGetObject, stay encoded on both sides.
    const char* body;
    const char* service;
    const char* region;
    const char* token;  // nullptr: none
    // Chooses S3 or standard canonicalisation. It reaches botocore as the boolean "s3".
    SigningFlavor flavor;
};

// Writes the JSON-lines input to a temp file and feeds it on stdin to the botocore helper script,
// returning everything it prints. An empty string comes back when the temp file can't be made or
// the pipe can't be opened, and the size assertion in MatchesBotocore then reports it.
std::string run_botocore(const std::string& input) {
    // mkstemp needs a writable array ending in XXXXXX, which it replaces with a unique suffix.
    char path[] = "/tmp/orvane-sign-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return {};
    FILE* file = fdopen(fd, "w");
    std::fputs(input.c_str(), file);
    // Closing flushes the input before python reads the file.
    std::fclose(file);
    std::string command = std::string("/usr/bin/python3 ") + ORVANE_SOURCE_DIR +
                          "/tests/support/botocore_sign.py < " + path;
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        // fgets stops at a newline or after 4095 bytes, so a longer line arrives in pieces that
        // the append joins back together.
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
        pclose(pipe);
    }
    // The temp file is removed whatever the script printed.
    std::remove(path);
    return output;
}

// Each row is signed here and by botocore at the same instant with the same key, and the hex
// signatures are compared row by row. Canonicalisation of paths, queries, repeated keys, header
// whitespace, tokens and ports must therefore match botocore's in both flavors.
TEST(SigV4, MatchesBotocore) {
    const std::vector<SignCase> cases = {
        {"iam query post",
         "POST",
         "https",
         "iam.amazonaws.com",
         0,
         "/",
         "",
         {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}},
         "Action=SimulatePrincipalPolicy&Version=2010-05-08&ActionNames.member.1=s3%3AGetObject"
         "&ContextEntries.member.1.ContextKeyValues.member.1=203.0.113.0",
         "iam",
         "us-east-1",
         nullptr,
         SigningFlavor::Standard},
        {"sts with session token",
         "POST",
         "https",
         "sts.eu-west-1.amazonaws.com",
         0,
         "/",
         "",
         {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}},
         "Action=GetCallerIdentity&Version=2011-06-15",
         "sts",
         "eu-west-1",
         "IQoJb3JpZ2luX2VjEJr//////////wEaCXVzLWVhc3QtMSJHMEUCIQ+/=",
         SigningFlavor::Standard},
        {"non-default port over http",
         "POST",
         "http",
         "127.0.0.1",
         5000,
         "/",
         "",
         {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}},
         "Action=GetCallerIdentity&Version=2011-06-15",
         "sts",
         "us-east-1",
         nullptr,
         SigningFlavor::Standard},
        {"cloudtrail json",
         "POST",
         "https",
         "cloudtrail.ap-southeast-2.amazonaws.com",
         0,
         "/",
         "",
         {{"Content-Type", "application/x-amz-json-1.1"},
          {"X-Amz-Target", "com.amazonaws.cloudtrail.v20131101.CloudTrail_20131101.LookupEvents"}},
         R"({"LookupAttributes":[{"AttributeKey":"AccessKeyId","AttributeValue":"AKIA"}]})",
         "cloudtrail",
         "ap-southeast-2",
         nullptr,
         SigningFlavor::Standard},
        {"s3 reserved query",
         "GET",
         "https",
         "media.s3.us-east-1.amazonaws.com",
         0,
         "/",
         "list-type=2&max-keys=1&prefix=logs%2F2024%20a%2Bb%3Dc%26d",
         {},
         "",
         "s3",
         "us-east-1",
         nullptr,
         SigningFlavor::S3},
        {"s3 path-style key",
         "HEAD",
         "http",
         "127.0.0.1",
         9000,
         "/media/dir/report%20%E2%82%AC~%21.csv",
         "",
         {},
         "",
         "s3",
         "eu-central-1",
         "tok",
         SigningFlavor::S3},
        {"s3 subresource",
         "GET",
         "https",
         "s3.us-east-1.amazonaws.com",
         0,
         "/media",
         "location",
         {},
         "",
         "s3",
         "us-east-1",
         nullptr,
         SigningFlavor::S3},
        {"repeated query keys and blanks in headers",
         "GET",
         "https",
         "example.amazonaws.com",
         0,
         "/",
         "b=2&a=z&a=y&c=",
         {{"X-Custom", "  one   two  "}},
         "",
         "service",
         "us-east-1",
         nullptr,
         SigningFlavor::Standard},
        {"standard path encoded twice",
         "GET",
         "https",
         "example.amazonaws.com",
         0,
         "/foo%20bar/baz",
         "",
         {},
         "",
         "service",
         "us-east-1",
         nullptr,
         SigningFlavor::Standard},
    };
    // Must be the same instant as the "timestamp" string sent to botocore below; a mismatch would
    // make every row differ.
    const auto time = std::chrono::system_clock::from_time_t(1714566896);  // 2024-05-01T12:34:56Z
    std::string input;
    std::vector<std::string> ours;
    for (const auto& c : cases) {
        HttpRequest request;
        request.method = c.method;
        request.scheme = c.scheme;
        request.host = c.host;
        request.port = c.port;
        request.path = c.path;
        request.query = c.query;
        request.body = c.body;
        // Our signer takes the headers through set_header, while botocore gets them in table order
        // as [name, value] pairs.
        for (const auto& [k, v] : c.headers) request.set_header(k, v);

        auto headers = json::Value::array();
        for (const auto& [k, v] : c.headers) headers.push_back(json::Value::array({k, v}));
        // The whole url() is sent rather than its parts, so botocore sees the scheme, host, port,
        // path and query exactly as our request renders them. A null token becomes JSON null.
        auto line = json::Value::object({{"method", c.method},
                                         {"url", request.url()},
                                         {"headers", std::move(headers)},
                                         {"body", c.body},
                                         {"service", c.service},
                                         {"region", c.region},
                                         {"token", c.token ? json::Value(c.token) : json::Value()},
                                         {"s3", c.flavor == SigningFlavor::S3},
                                         {"timestamp", "20240501T123456Z"}});
        // One JSON object per line; the script answers with one signature per line in the same
        // order.
        input += json::write(line) + "\n";

        // Only rows with a token pass one, so the nullptr rows sign without a session token.
        std::optional<std::string_view> token;
        if (c.token)
            token = c.token;
        ours.push_back(sign_request(request, {"AKIDEXAMPLE", kExampleSecret, token, c.region,
                                              c.service, time, c.flavor})
                           .signature);
    }
    std::string output = run_botocore(input);
    std::vector<std::string> theirs;
    std::size_t start = 0;
    // Splits on newlines, so "a\nb\n" yields "a" and "b". A last line without a newline runs to
    // the end, because end is npos there.
    while (start < output.size()) {
        auto end = output.find('\n', start);
        theirs.push_back(output.substr(start, end - start));
        start = end == std::string::npos ? output.size() : end + 1;
    }
    // On a count mismatch the raw output is printed, which shows a python error or an empty
    // answer.
    ASSERT_EQ(theirs.size(), cases.size()) << "botocore signer output: " << output;
    // The row name labels any signature that differs.
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(ours[i], theirs[i]) << cases[i].name;
}

}  // namespace
}  // namespace orvane::aws
