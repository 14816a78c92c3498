// Seeded random requests through the reader and the generator: every input ends in a clear
// error or a sound document, never a crash.

#include <gtest/gtest.h>

#include <random>

#include "credentials/policy_fuzz_body.hpp"

namespace orvane::credentials {
namespace {

// Builds request JSON text from one seeded engine, mixing well-formed values with wrong types,
// stray spaces, odd casing and malformed IPs, so that both reader refusals and generator refusals
// are reached.
class RequestGenerator {
  public:
    // A fixed seed gives the same input sequence on every run, so a failure printed by the test
    // can be reproduced.
    explicit RequestGenerator(std::uint32_t seed) : m_rng(seed) {}

    std::string request() {
        std::string out = "{";
        bool first = true;
        // Shares the first flag so that commas go only between members; members appear in the
        // order of the calls.
        auto member = [&](std::string_view name, const std::string& value) {
            if (!first)
                out += ",";
            first = false;
            out += "\"" + std::string(name) + "\":" + value;
        };
        // Each member is drawn independently with its own percent, so any of them may be absent.
        if (chance(80))
            member("buckets", array(pick(0, 4), [&] { return bucket(); }));
        if (chance(80))
            member("actions", array(pick(0, 5), [&] { return quoted(action()); }));
        if (chance(40))
            member("template", pick_of({"null", "\"read_only\"", "\"custom\"",
                                        "{\"read_write\":null}", "\"bogus\"", "1", "{}"}));
        if (chance(40))
            member("requireTls", pick_of({"true", "false", "null", "\"true\""}));
        if (chance(40))
            member("denyGuardrails", pick_of({"true", "false"}));
        if (chance(40))
            member("sourceIps", array(pick(0, 4), [&] { return quoted(source_ip()); }));
        // One time in ten, a further member is appended whose name may repeat an earlier key,
        // giving a duplicate, or may be the unknown "extra".
        if (chance(10))
            member(pick_of({"buckets", "actions", "extra"}), "[]");
        out += "}";
        return out;
    }

    // Applies one to four byte edits (delete, insert or overwrite) at a uniformly chosen position,
    // with any byte value from 0 to 255, so broken JSON and non-text bytes reach the parser.
    std::string mutate(std::string text) {
        const int edits = pick(1, 4);
        for (int i = 0; i < edits && !text.empty(); ++i) {
            // The loop stops on empty text, which keeps the range 0 to size minus 1 valid; an
            // insert lands before an existing byte, never after the last one.
            const std::size_t at =
                static_cast<std::size_t>(pick(0, static_cast<int>(text.size()) - 1));
            switch (pick(0, 2)) {
                case 0:
                    text.erase(at, 1);
                    break;
                case 1:
                    text.insert(at, 1, static_cast<char>(pick(0, 255)));
                    break;
                default:
                    text[at] = static_cast<char>(pick(0, 255));
                    break;
            }
        }
        return text;
    }

    // Both bounds are inclusive. Every call advances the single engine, so adding or reordering
    // any draw changes all later inputs for this seed.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_rng); }

  private:
    bool chance(int percent) { return pick(1, 100) <= percent; }

    // Needs at least one option, since an empty list would ask for pick(0, -1).
    std::string pick_of(std::initializer_list<std::string_view> options) {
        auto it = options.begin();
        std::advance(it, pick(0, static_cast<int>(options.size()) - 1));
        return std::string(*it);
    }

    template <typename F>
    std::string array(int count, F&& element) {
        std::string out = "[";
        // A count of 0 yields "[]"; element runs once per slot.
        for (int i = 0; i < count; ++i) out += (i ? "," : "") + element();
        return out + "]";
    }

    static std::string quoted(const std::string& text) {
        std::string out;
        json::write_quoted(out, text);
        return out;
    }

    std::string text_from(std::string_view alphabet, int max_length) {
        std::string out;
        // The length may be 0, so empty strings come out too.
        const int length = pick(0, max_length);
        for (int i = 0; i < length; ++i)
            out +=
                alphabet[static_cast<std::size_t>(pick(0, static_cast<int>(alphabet.size()) - 1))];
        return out;
    }

    std::string bucket() {
        std::string name = chance(70) ? pick_of({"data-bucket", "logs", " logs ", "a.b-c", "ab",
                                                 "Logs", "192.168.0.1", "xn--x"})
                                      : text_from("abc.-9 A_", 12);
        std::string prefixes = array(pick(0, 3), [&] {
            if (chance(10))
                return quoted(std::string(static_cast<std::size_t>(pick(400, 600)), 'p'));
            return quoted(chance(70) ? pick_of({"a/", "b/", " a/", "", "/x", "a*", "${x}", "\"q\\"})
                                     : text_from("ab/ \t*?${}\x01\x7f\"\\", 8));
        });
        // One bucket in five is written as a two-element array instead of an object.
        if (chance(20))
            return "[" + quoted(name) + "," + prefixes + "]";
        return "{\"name\":" + quoted(name) + ",\"prefixes\":" + prefixes + "}";
    }

    std::string action() {
        return pick_of({"s3:GetObject", "s3:ListBucket", " s3:PutObject", "s3:getobject",
                        "s3:GetBucketLocation", "s3:ListBucketVersions", "s3:*",
                        "s3:RestoreObject"});
    }

    std::string source_ip() {
        return pick_of({"10.0.0.1", "10.0.0.1/32", "2001:DB8::1", "::ffff:1.2.3.4/120", " 1.2.3.4 ",
                        "300.1.1.1", "10.0.0.0/33", "", "fe80::/10", "1.2.3.4/"});
    }

    std::mt19937 m_rng;
};

TEST(PolicyRequestFuzz, AnyRequestEndsInAnErrorOrASoundDocument) {
    RequestGenerator generator(20240517);
    for (int i = 0; i < 3000; ++i) {
        std::string input = generator.request();
        // pick(0, 3) == 0 holds for one draw in four, so about a quarter of the 3000 inputs are
        // mutated.
        if (generator.pick(0, 3) == 0)
            input = generator.mutate(std::move(input));
        auto broken = testing_policy::exercise_policy_request(input);
        // ASSERT stops at the first broken rule and prints it together with the input that caused
        // it.
        ASSERT_FALSE(broken.has_value()) << *broken << "\n  input: " << input;
    }
}

// Runs with 1, 4, 7 and so on up to 40 buckets, 14 inputs in all.
TEST(PolicyRequestFuzz, RequestsNearTheSizeLimit) {
    // Many buckets with long prefixes push the generator to and past the limit.
    for (int buckets = 1; buckets <= 40; buckets += 3) {
        std::string input =
            R"({"actions":["s3:ListBucket","s3:GetObject","s3:GetBucketLocation"],"denyGuardrails":true,"requireTls":true,"buckets":[)";
        for (int b = 0; b < buckets; ++b) {
            input += (b ? "," : "");
            // Bucket b gets one prefix of 20 + 7b 'k' characters followed by a slash; for example,
            // b = 2 gives 34 k's and b = 39 gives 293.
            input += R"({"name":"bucket-)" + std::to_string(b) + R"(","prefixes":[")" +
                     std::string(static_cast<std::size_t>(20 + b * 7), 'k') + R"(/"]})";
        }
        input += "]}";
        auto broken = testing_policy::exercise_policy_request(input);
        ASSERT_FALSE(broken.has_value()) << *broken << "\n  input: " << input;
    }
}

}  // namespace
}  // namespace orvane::credentials
