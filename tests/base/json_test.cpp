#include "base/json.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace orvane::json {
namespace {

// Returns "parsed" on success and the described error otherwise, so one EXPECT_EQ covers both
// outcomes.
std::string parse_failure(std::string_view text) {
    auto parsed = parse(text);
    if (parsed)
        return "parsed";
    return parsed.error().describe();
}

// ---- Parser --------------------------------------------------------------------------------

TEST(JsonParse, RejectsMalformedTextWithPlace) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"x", "expected value at line 1 column 1"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{,}", "key must be a string at line 1 column 2"},
        {"[,1]", "expected value at line 1 column 2"},
        {"[1] x", "trailing characters at line 1 column 5"},
        {"1x", "trailing characters at line 1 column 2"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        // Strings
        {"\"a\\qb\"", "invalid escape at line 1 column 4"},
        {"\"\\u12x4\"", "invalid escape at line 1 column 6"},
        {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"a\tb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
         "column 3"},
        {"\"a\nb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 2 "
         "column 0"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
        // Numbers
        {"01", "invalid number at line 1 column 2"},
        {"-01", "invalid number at line 1 column 3"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"+1", "expected value at line 1 column 1"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"[1.]", "invalid number at line 1 column 4"},
        {".5", "expected value at line 1 column 1"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1ex", "invalid number at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e400", "number out of range at line 1 column 6"},
        // Lines and columns count bytes after the last line break.
        {"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
        {"[\r\n1,\r\n]", "trailing comma at line 3 column 1"},
        {"[\"\xc3\xa9\", x]", "expected value at line 1 column 8"},
    };
    // A truncated literal such as tru is an EOF, while a wrong letter gives expected ident. A lone
    // trailing surrogate gets the same leading-surrogate message, and bytes that are not valid
    // UTF-8 are rejected at the string's first content byte.
    for (const auto& c : cases) EXPECT_EQ(parse_failure(c.text), c.expected) << "text: " << c.text;
}

TEST(JsonParse, NestingStopsAtOneHundredTwentySevenLevels) {
    // Builds depth levels of nesting around a 1; an object level is the five bytes {"a": and an
    // array level is one byte.
    const auto nested = [](int depth, char open, char close) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open == '{' ? std::string("{\"a\":") : std::string(1, open);
        text += "1";
        for (int i = 0; i < depth; ++i) text += close;
        return text;
    };
    EXPECT_TRUE(parse(nested(127, '[', ']')));
    EXPECT_TRUE(parse(nested(127, '{', '}')));
    // The 128th bracket is byte 128; in the object form the 128th brace opens at 127 × 5 + 1 =
    // 636.
    EXPECT_EQ(parse_failure(nested(128, '[', ']')),
              "recursion limit exceeded at line 1 column 128");
    EXPECT_EQ(parse_failure(nested(128, '{', '}')),
              "recursion limit exceeded at line 1 column 636");
    // Siblings do not add up: only the depth counts.
    std::string wide = "[";
    // Three hundred empty siblings at depth two parse, showing the limit tracks depth, not count.
    for (int i = 0; i < 300; ++i) wide += i == 0 ? "[]" : ",[]";
    wide += "]";
    EXPECT_TRUE(parse(wide));
}

TEST(JsonParse, ReadsNumbersByForm) {
    struct Case {
        std::string_view text;
        Value::Type type;
        double value;
    };
    // Integers without fraction or exponent become UInt, or Int when negative, and fall back to
    // Double once they leave that range. Any fraction or exponent gives Double, even 1.0.
    // Underflow such as 1e-400 reads as 0, while overflow was rejected above.
    const Case cases[] = {
        {"0", Value::Type::UInt, 0},
        {"42", Value::Type::UInt, 42},
        {"-42", Value::Type::Int, -42},
        {"18446744073709551615", Value::Type::UInt, 18446744073709551615.0},
        {"18446744073709551616", Value::Type::Double, 18446744073709551616.0},
        {"-9223372036854775808", Value::Type::Int, -9223372036854775808.0},
        {"-9223372036854775809", Value::Type::Double, -9223372036854775809.0},
        {"1.5", Value::Type::Double, 1.5},
        {"1E2", Value::Type::Double, 100},
        {"1e-2", Value::Type::Double, 0.01},
        {"2.5E+3", Value::Type::Double, 2500},
        {"1.0", Value::Type::Double, 1},
        {"1e-400", Value::Type::Double, 0},
        {"4.9e-324", Value::Type::Double, 4.9e-324},
        {"0.1", Value::Type::Double, 0.1},
        {"1.7976931348623157e308", Value::Type::Double, 1.7976931348623157e308},
    };
    for (const auto& c : cases) {
        auto parsed = parse(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->type(), c.type) << c.text;
        EXPECT_EQ(parsed->as_double(), c.value) << c.text;
    }
    EXPECT_EQ(parse("18446744073709551615")->as_uint(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(parse("-9223372036854775808")->as_int(), std::numeric_limits<std::int64_t>::min());
    // Negative zero is kept as a Double so its sign survives, since an integer cannot hold it.
    auto negative_zero = parse("-0");
    ASSERT_TRUE(negative_zero);
    EXPECT_EQ(negative_zero->type(), Value::Type::Double);
    EXPECT_TRUE(std::signbit(negative_zero->as_double()));
}

TEST(JsonParse, DecodesStrings) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    const Case cases[] = {
        {R"("plain")", "plain"},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
        {R"("\u0000")", std::string_view("\0", 1)},
        {"\"\xc3\xa9\xf0\x9f\x98\x80\"", "\xc3\xa9\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) {
        auto parsed = parse(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->as_string(), c.expected) << c.text;
    }
}

TEST(JsonParse, KeepsRepeatedMembersInOrderAndRecordsEnds) {
    // Repeated keys are all kept in order, and find returns the first.
    auto parsed = parse("{\"a\": [1, \"xy\"],\n \"a\": {\"c\": true}, \"n\": null}");
    ASSERT_TRUE(parsed);
    const Value& v = *parsed;
    ASSERT_EQ(v.members().size(), 3u);
    EXPECT_EQ(v.members()[0].first, "a");
    EXPECT_EQ(v.members()[1].first, "a");
    EXPECT_TRUE(v.find("a")->is_array());  // the first of the repeated members

    // Each recorded place is the last byte of the item: a key at its closing quote (column 4), 1
    // at column 8, "xy" at its closing quote (14), the array at its bracket (15), true ending at
    // 16, and objects at their closing braces.
    const auto at = [](Position p) { return std::make_pair(p.line, p.column); };
    EXPECT_EQ(at(v.key_position(0)), std::make_pair(1u, 4u));
    EXPECT_EQ(at(v.members()[0].second.position()), std::make_pair(1u, 15u));
    EXPECT_EQ(at(v.members()[0].second.items()[0].position()), std::make_pair(1u, 8u));
    EXPECT_EQ(at(v.members()[0].second.items()[1].position()), std::make_pair(1u, 14u));
    EXPECT_EQ(at(v.key_position(1)), std::make_pair(2u, 4u));
    EXPECT_EQ(at(v.members()[1].second.members()[0].second.position()), std::make_pair(2u, 16u));
    EXPECT_EQ(at(v.members()[1].second.position()), std::make_pair(2u, 17u));
    EXPECT_EQ(at(v.members()[2].second.position()), std::make_pair(2u, 28u));
    EXPECT_EQ(at(v.position()), std::make_pair(2u, 29u));

    // Values built in code have no place.
    EXPECT_EQ(Value(1).position().line, 0u);
    EXPECT_EQ(Value::object({{"a", 1}}).key_position(0).line, 0u);
}

TEST(JsonValue, ComparesStructurally) {
    EXPECT_EQ(*parse(R"({"a":[1,-2,1.5,"x",true,null]})"),
              Value::object({{"a", Value::array({1, -2, 1.5, "x", true, nullptr})}}));
    // Member order counts, and 1 and 1.0 differ because integer and Double values do not compare
    // equal.
    EXPECT_NE(*parse(R"({"a":1,"b":2})"), *parse(R"({"b":2,"a":1})"));
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_EQ(Value(5).type(), Value::Type::UInt);
    EXPECT_EQ(Value(-5).type(), Value::Type::Int);
    // An empty optional becomes Null and a filled one becomes its contained value.
    EXPECT_EQ(Value(std::optional<int>()).type(), Value::Type::Null);
    EXPECT_EQ(Value(std::optional<std::string>("x")), Value("x"));
}

// ---- Writer --------------------------------------------------------------------------------

TEST(JsonWrite, EscapesOnlyWhatJsonRequires) {
    // The NUL is appended separately because constructing a std::string from a C string stops at
    // the first NUL. Quote, backslash and control bytes are escaped, with short forms where they
    // exist; the slash, byte 0x7f and multi-byte text pass through.
    const std::string text = std::string("\"\\\n\r\t\b\f\x01\x1f/\xc3\xa9\x7f") + '\0';
    EXPECT_EQ(write(Value(text)), "\"\\\"\\\\\\n\\r\\t\\b\\f\\u0001\\u001f/\xc3\xa9\x7f\\u0000\"");
    // Invalid UTF-8 never reaches the output: each bad sequence becomes U+FFFD.
    EXPECT_EQ(write(Value("a\xff\"\xe2\x82")), "\"a\xef\xbf\xbd\\\"\xef\xbf\xbd\"");
    std::string out = "prefix:";
    // write_quoted appends to the buffer, keeping what was already there.
    write_quoted(out, "a\"b");
    EXPECT_EQ(out, "prefix:\"a\\\"b\"");
}

TEST(JsonWrite, WritesNumbersInShortestForm) {
    struct Case {
        Value value;
        std::string_view expected;
    };
    // Doubles always show a fraction or exponent so they read back as Double (1.0, -0.0). Plain
    // decimals run up to 1e15 and exponents start at 1e16; small values stay plain down to 0.00001
    // and switch at 1e-6. Digits are the shortest that round-trip, and NaN and infinity become
    // null.
    const Case cases[] = {
        {Value(0), "0"},
        {Value(-7), "-7"},
        {Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Value(1.0), "1.0"},
        {Value(0.0), "0.0"},
        {Value(-0.0), "-0.0"},
        {Value(0.1), "0.1"},
        {Value(-2.5), "-2.5"},
        {Value(123456.789), "123456.789"},
        {Value(1e15), "1000000000000000.0"},
        {Value(1e16), "1e16"},
        {Value(1e20), "1e20"},
        {Value(1.5e20), "1.5e20"},
        {Value(12345678901234567890.0), "1.2345678901234567e19"},
        {Value(0.0001), "0.0001"},
        {Value(0.00001), "0.00001"},
        {Value(1e-6), "1e-6"},
        {Value(1.5e-7), "1.5e-7"},
        {Value(5e-324), "5e-324"},
        {Value(1.7976931348623157e308), "1.7976931348623157e308"},
        {Value(std::nan("")), "null"},
        {Value(std::numeric_limits<double>::infinity()), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(write(c.value), c.expected);
}

TEST(JsonWrite, CompactAndPrettyLayouts) {
    // Pretty output indents by two spaces per level, puts a space after each colon, keeps empty
    // containers as [] and {}, and ends without a newline.
    const Value v = Value::object({{"a", 1},
                                   {"b", Value::array({1, "x"})},
                                   {"c", Value::array()},
                                   {"d", Value::object()},
                                   {"e", Value::object({{"f", nullptr}})}});
    EXPECT_EQ(write(v), R"({"a":1,"b":[1,"x"],"c":[],"d":{},"e":{"f":null}})");
    EXPECT_EQ(write_pretty(v),
              "{\n"
              "  \"a\": 1,\n"
              "  \"b\": [\n"
              "    1,\n"
              "    \"x\"\n"
              "  ],\n"
              "  \"c\": [],\n"
              "  \"d\": {},\n"
              "  \"e\": {\n"
              "    \"f\": null\n"
              "  }\n"
              "}");
    EXPECT_EQ(write_pretty(Value(true)), "true");
    EXPECT_EQ(write_pretty(Value::array()), "[]");
}

TEST(JsonWrite, RoundTripsParsedText) {
    const std::string_view texts[] = {
        R"({"a":[1,-2,1.5,"x\ny",true,false,null],"b":{"c":{}},"d":[]})",
        R"([1e20,1.5e-7,-0.0,18446744073709551615,-9223372036854775808])",
        R"(["\u0001","é😀","/"])",
    };
    // Parsing written text, compact or pretty, must give a value equal to the first parse.
    for (auto text : texts) {
        auto first = parse(text);
        ASSERT_TRUE(first) << text;
        auto second = parse(write(*first));
        ASSERT_TRUE(second) << text;
        EXPECT_EQ(*first, *second) << text;
        EXPECT_EQ(*parse(write_pretty(*first)), *first) << text;
    }
    // The first text is already in the writer's compact form, so it comes back byte for byte.
    EXPECT_EQ(write(*parse(texts[0])), texts[0]);
}

// ---- Typed reading -------------------------------------------------------------------------

TEST(JsonRead, NamesUnexpectedValues) {
    struct Case {
        Value value;
        std::string_view expected;
    };
    const Case cases[] = {
        {Value(true), "boolean `true`"},
        {Value(false), "boolean `false`"},
        {Value(5), "integer `5`"},
        {Value(-5), "integer `-5`"},
        {Value(1.5), "floating point `1.5`"},
        {Value(1.0), "floating point `1.0`"},
        {Value(1e20), "floating point `100000000000000000000.0`"},
        {Value(1.5e-7), "floating point `0.00000015`"},
        {Value("x"), "string \"x\""},
        {Value("a\"b\\c\nd\x01"), "string \"a\\\"b\\\\c\\nd\\u{1}\""},
        {Value(nullptr), "null"},
        {Value::array(), "sequence"},
        {Value::object(), "map"},
    };
    for (const auto& c : cases) EXPECT_EQ(unexpected(c.value), c.expected);
}

// Default-constructs T, parses and reads the text into it, and returns "read" when no error comes
// back.
template <typename T>
std::string read_failure(std::string_view text) {
    T out{};
    auto e = read_text(text, out);
    return e ? e->describe() : "read";
}

TEST(JsonRead, ScalarReadersExplainMismatches) {
    // Out-of-range or negative integers are invalid values, while any floating form, even 1.0, is
    // an invalid type. Integers are accepted as f64, but strings are never converted. Places are
    // the last byte of the offending value, so " null" reports column 5.
    EXPECT_EQ(read_failure<std::uint32_t>("4294967295"), "read");
    EXPECT_EQ(read_failure<std::uint32_t>("4294967296"),
              "invalid value: integer `4294967296`, expected u32 at line 1 column 10");
    EXPECT_EQ(read_failure<std::uint32_t>("-1"),
              "invalid value: integer `-1`, expected u32 at line 1 column 2");
    EXPECT_EQ(read_failure<std::uint32_t>("1.5"),
              "invalid type: floating point `1.5`, expected u32 at line 1 column 3");
    EXPECT_EQ(read_failure<std::uint32_t>("1.0"),
              "invalid type: floating point `1.0`, expected u32 at line 1 column 3");
    EXPECT_EQ(read_failure<std::uint64_t>("-1"),
              "invalid value: integer `-1`, expected u64 at line 1 column 2");
    EXPECT_EQ(read_failure<std::int64_t>("-9223372036854775808"), "read");
    EXPECT_EQ(read_failure<std::int64_t>("9223372036854775808"),
              "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
    EXPECT_EQ(read_failure<double>("3"), "read");
    EXPECT_EQ(read_failure<double>("\"3\""),
              "invalid type: string \"3\", expected f64 at line 1 column 3");
    EXPECT_EQ(read_failure<std::string>(" null"),
              "invalid type: null, expected a string at line 1 column 5");
    EXPECT_EQ(read_failure<bool>("\"true\""),
              "invalid type: string \"true\", expected a boolean at line 1 column 6");
    // Element faults are placed at the element, not at the array.
    EXPECT_EQ(read_failure<std::vector<std::uint32_t>>("{}"),
              "invalid type: map, expected a sequence at line 1 column 2");
    EXPECT_EQ(read_failure<std::vector<std::uint32_t>>("[1, \"x\"]"),
              "invalid type: string \"x\", expected u32 at line 1 column 7");
    // An optional accepts null, but any other value must suit the inner type.
    EXPECT_EQ(read_failure<std::optional<std::string>>("null"), "read");
    EXPECT_EQ(read_failure<std::optional<std::string>>("1"),
              "invalid type: integer `1`, expected a string at line 1 column 1");
    // A parse failure is returned as is, ahead of any read.
    EXPECT_EQ(read_failure<std::string>("[1,"), "EOF while parsing a value at line 1 column 3");

    // Without text there is no place.
    std::string s;
    // read on a Value returns the error directly, and describe adds no place.
    EXPECT_EQ(read(Value(1), s)->describe(), "invalid type: integer `1`, expected a string");
    std::optional<std::uint32_t> o = 7;
    // Reading null into an optional clears a value it already held.
    EXPECT_FALSE(read(Value(nullptr), o));
    EXPECT_FALSE(o);
}

TEST(JsonRead, VariantsByWord) {
    constexpr std::array<std::string_view, 3> three = {"json", "env", "ini"};
    constexpr std::array<std::string_view, 2> two = {"json", "env"};
    constexpr std::array<std::string_view, 1> one = {"json"};
    struct Case {
        std::span<const std::string_view> variants;
        std::string_view expected;
    };
    // The list wording depends on the count: none, one, two joined by or, or "one of" with commas
    // for three or more. Matching is case-sensitive, so "Json" is unknown.
    const Case cases[] = {
        {three, "unknown variant `Json`, expected one of `json`, `env`, `ini`"},
        {two, "unknown variant `Json`, expected `json` or `env`"},
        {one, "unknown variant `Json`, expected `json`"},
        {{}, "unknown variant `Json`, there are no variants"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unknown_variant(Value("Json"), c.variants).message, c.expected);

    // read_variant returns the index of the matching word; "ini" is third, so the result is 2.
    auto found = read_variant(*parse("\"ini\""), three, "ExportFormat");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, 2u);
    auto unknown = read_variant(*parse(" \"INI\""), three, "ExportFormat");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().describe(),
              "unknown variant `INI`, expected one of `json`, `env`, `ini` at line 1 column 6");
    // A non-string names the enum through the type name it was given.
    auto wrong = read_variant(*parse("3"), three, "ExportFormat");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().describe(),
              "invalid type: integer `3`, expected enum ExportFormat at line 1 column 1");
}

// Both wordings of a unit enumeration's faults, from text and from values handed over.
TEST(JsonRead, UnitEnumsByWordOrTaggedForm) {
    constexpr std::array<std::string_view, 2> words = {"shell", "json"};
    // The older texts say "unit" instead of "unit variant" and turn a wrong type in parsed text
    // into a type error rather than the parse-style "expected value".
    const UnitEnumTexts older{.payload = "unit", .other_type_from_text_is_syntax = false};
    struct Case {
        std::string_view text;
        UnitEnumTexts texts;
        std::string_view expected;  // empty: reads as "json"
    };
    // Both the bare string and a one-key map whose payload is null read the same word. A second
    // key is reported at the closing brace (column 26), and a non-null payload at its own last
    // byte.
    const Case cases[] = {
        {R"("json")", {}, ""},
        {R"({"json": null})", older, ""},
        {R"("sh")", {}, "unknown variant `sh`, expected `shell` or `json` at line 1 column 4"},
        {R"({"sh": null})", older,
         "unknown variant `sh`, expected `shell` or `json` at line 1 column 12"},
        {R"({"json": 1, "shell": null})",
         {},
         "invalid value: map, expected map with a single key at line 1 column 26"},
        {R"({"json": 1})",
         {},
         "invalid type: integer `1`, expected unit variant at line 1 column 10"},
        {R"({"json": 1})", older, "invalid type: integer `1`, expected unit at line 1 column 10"},
        {"3", {}, "expected value at line 1 column 1"},
        {"3", older, "invalid type: integer `3`, expected string or map at line 1 column 1"},
    };
    for (const auto& c : cases) {
        std::size_t index = 0;
        // index receives the position of the word found; "json" is second, so it is 1.
        auto e = read_unit_enum(*parse(c.text), words, index, c.texts);
        if (c.expected.empty()) {
            EXPECT_FALSE(e.has_value()) << c.text;
            EXPECT_EQ(index, 1u) << c.text;
        } else {
            ASSERT_TRUE(e.has_value()) << c.text;
            EXPECT_EQ(e->describe(), c.expected) << c.text;
        }
    }
    // A value handed over without a position gets the type message under either wording.
    std::size_t index = 0;
    // Without a position, the type message is used even with the default texts.
    EXPECT_EQ(read_unit_enum(Value(3), words, index)->message,
              "invalid type: integer `3`, expected string or map");
}

// ---- StructReader --------------------------------------------------------------------------

struct Sample {
    std::string name;
    std::uint32_t count = 0;
    std::optional<std::string> note;
    // Starts true, so a defaulted read that finds no member keeps true.
    bool flag = true;
};

std::optional<Error> read(const Value& v, Sample& s) {
    // The name list gives the order of the array form; members not on the list are ignored. finish
    // returns the fault to report, or nothing.
    StructReader r(v, "Sample", {"name", "count", "note", "flag"});
    r.required("name", s.name);
    r.required("count", s.count);
    r.optional("note", s.note);
    r.defaulted("flag", s.flag);
    return r.finish();
}

struct Strict {
    std::uint32_t id = 0;
};

std::optional<Error> read(const Value& v, Strict& s) {
    // Rejected makes an array input a type error instead of reading it by position.
    StructReader r(v, "Strict", {"id"}, StructReader::ArrayForm::Rejected);
    r.required("id", s.id);
    return r.finish();
}

struct Outer {
    Sample inner;
    std::vector<Sample> list;
};

std::optional<Error> read(const Value& v, Outer& o) {
    StructReader r(v, "Outer", {"inner", "list"});
    // Inner faults keep their own place inside the nested object, as the Outer cases below show.
    r.required("inner", o.inner);
    r.defaulted("list", o.list);
    return r.finish();
}

TEST(JsonStructReader, ReadsObjectsInAnyOrder) {
    Sample s;
    // Unknown members, even repeated ones, are skipped; a missing optional stays empty and a
    // missing defaulted member keeps its initial value.
    ASSERT_FALSE(read_text(R"({"count":3,"extra":[1],"extra":{},"name":"a"})", s));
    EXPECT_EQ(s.name, "a");
    EXPECT_EQ(s.count, 3u);
    EXPECT_FALSE(s.note);
    EXPECT_TRUE(s.flag);

    Sample t;
    t.note = "stale";
    // An explicit null clears an optional that held a stale value.
    ASSERT_FALSE(read_text(R"({"name":"b","count":1,"note":null,"flag":false})", t));
    EXPECT_FALSE(t.note);
    EXPECT_FALSE(t.flag);
    ASSERT_FALSE(read_text(R"({"name":"b","count":1,"note":"n"})", t));
    EXPECT_EQ(t.note, "n");
}

TEST(JsonStructReader, ReportsTheFirstFaultInDocumentOrder) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // A duplicate is placed at the second key's closing quote, column 18, and a missing field at
    // the object's closing brace. Defaulted members do not accept null, and optional members may
    // not repeat either.
    const Case cases[] = {
        {R"({"name":1})", "invalid type: integer `1`, expected a string at line 1 column 9"},
        // Fields are read in declaration order, but the fault met first in the text wins.
        {R"({"count":"x","name":5})",
         "invalid type: string \"x\", expected u32 at line 1 column 12"},
        {R"({"name":"a","name":"b","count":1})", "duplicate field `name` at line 1 column 18"},
        {R"({"count":1,"count":2,"name":5})", "duplicate field `count` at line 1 column 18"},
        {R"({"name":5,"name":"a","count":1})",
         "invalid type: integer `5`, expected a string at line 1 column 9"},
        // Missing members come after every fault inside the object.
        {R"({"note":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
        {R"({"name":"a"})", "missing field `count` at line 1 column 12"},
        {"{\n}", "missing field `name` at line 2 column 1"},
        {R"({"flag":true,"count":1})", "missing field `name` at line 1 column 23"},
        {R"({"name":"a","count":1,"flag":null})",
         "invalid type: null, expected a boolean at line 1 column 33"},
        {R"({"name":"a","count":1,"note":null,"note":null})",
         "duplicate field `note` at line 1 column 40"},
        // Other JSON types.
        {R"("x")", "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
        {"null", "invalid type: null, expected struct Sample at line 1 column 4"},
        {"3.5", "invalid type: floating point `3.5`, expected struct Sample at line 1 column 3"},
        // Nested records place their faults inside.
        {R"({"inner":{"name":"a"}})", "missing field `name` at line 1 column 22"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_failure<Sample>(c.text), c.expected) << c.text;

    // count is missing from the inner object, so the place is the inner closing brace, column 21,
    // not the end of the text.
    EXPECT_EQ(read_failure<Outer>(R"({"inner":{"name":"a"},"list":[]})"),
              "missing field `count` at line 1 column 21");
    EXPECT_EQ(read_failure<Outer>(R"({"list":[{"name":"a","count":-1}]})"),
              "invalid value: integer `-1`, expected u32 at line 1 column 31");
    EXPECT_EQ(read_failure<Outer>(R"({"list":[]})"), "missing field `inner` at line 1 column 11");
}

TEST(JsonStructReader, ArrayForm) {
    Sample s;
    // Elements follow the name list; only defaulted members may be left off the end, so three
    // elements suffice while two fail.
    ASSERT_FALSE(read_text(R"(["a",2,null])", s));
    EXPECT_EQ(s.name, "a");
    EXPECT_EQ(s.count, 2u);
    EXPECT_TRUE(s.flag);  // defaulted members may be left off from the end
    ASSERT_FALSE(read_text(R"(["a",2,"n",false])", s));
    EXPECT_EQ(s.note, "n");
    EXPECT_FALSE(s.flag);

    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // Surplus elements are reported at the closing bracket, but a type fault met earlier in the
    // array wins over the length.
    const Case cases[] = {
        {R"(["a",2])",
         "invalid length 2, expected struct Sample with 4 elements at line 1 column 7"},
        {"[]", "invalid length 0, expected struct Sample with 4 elements at line 1 column 2"},
        {R"(["a","x"])", "invalid type: string \"x\", expected u32 at line 1 column 8"},
        {R"(["a",1,null,true,5])",
         "invalid length 5, expected fewer elements in array at line 1 column 19"},
        {R"(["a",1,null,1,5])",
         "invalid type: integer `1`, expected a boolean at line 1 column 13"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_failure<Sample>(c.text), c.expected) << c.text;

    EXPECT_EQ(read_failure<Strict>("[1]"),
              "invalid type: sequence, expected struct Strict at line 1 column 3");
    EXPECT_EQ(read_failure<Strict>(R"({"id":1})"), "read");
}

TEST(JsonStructReader, CustomReadersAndPresence) {
    const Value v = *parse(R"({"when":"soon","size":null})");
    // present is true for a member written as null and false only when the member is absent.
    StructReader r(v, "Plan", {"when", "size", "other"});
    std::string when;
    r.custom("when", true, [&](const Value& value) -> std::optional<Error> {
        // The custom reader returns an empty place, and the reader fills in the rejected value's
        // end, the closing quote of "soon" at column 14.
        if (value.as_string() != "now")
            return Error{"not now", {}};
        when = value.as_string();
        return std::nullopt;
    });
    EXPECT_TRUE(r.present("when"));
    EXPECT_TRUE(r.present("size"));
    EXPECT_FALSE(r.present("other"));
    auto e = r.finish();
    ASSERT_TRUE(e);
    // A custom reader's message is placed at the value it rejected.
    EXPECT_EQ(e->describe(), "not now at line 1 column 14");

    // Records built in code read without places.
    Sample s;
    // A value built in code has no places, so the missing-field message ends without one.
    auto built = read(Value::object({{"name", "a"}}), s);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->describe(), "missing field `count`");
}

}  // namespace
}  // namespace orvane::json
