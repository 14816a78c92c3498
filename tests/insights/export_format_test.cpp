#include "insights/export_format.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace orvane::insights {
namespace {

ExportValues values(std::string key_id, std::string secret, std::string region,
                    std::optional<std::string> bucket, std::string name = "Billing API (prod)") {
    return {std::move(key_id), SecretString(std::move(secret)), std::move(region),
            std::move(bucket), std::move(name)};
}

std::string render(const ExportValues& v, ExportFormat format) {
    auto text = render_export_text(v, format);
    if (!text.ok())
        return "error: " + app_error_display(text.error());
    return text->str();
}

TEST(ExportRender, EveryFormatByteForByte) {
    using F = ExportFormat;
    const auto plain =
        values("AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG", "eu-west-1", std::string("media"));
    // Quotes, backslashes, dollar signs, line breaks and non-ASCII text in every value.
    const auto hostile = values("AKIA\"'\\$x", "s\"e'c\\r$e\nt\r\xC3\xA9\t", "eu-\xE2\x82\xAC",
                                std::string("b'\"\\$\n"), "\xC3\xA9t\xC3\xA9");
    const auto no_bucket = values("AKIA2", "", "", std::nullopt, "");
    struct Case {
        const char* what;
        const ExportValues& values;
        F format;
        std::string text;
    };
    const Case cases[] = {
        {"env", plain, F::LaravelEnv,
         "AWS_ACCESS_KEY_ID=\"AKIAIOSFODNN7EXAMPLE\"\n"
         "AWS_SECRET_ACCESS_KEY=\"wJalrXUtnFEMI/K7MDENG\"\n"
         "AWS_DEFAULT_REGION=\"eu-west-1\"\n"
         "AWS_BUCKET=\"media\"\n"
         "AWS_USE_PATH_STYLE_ENDPOINT=false\n"},
        {"ini", plain, F::AwsCli,
         "[Billing-API--prod-]\n"
         "aws_access_key_id = AKIAIOSFODNN7EXAMPLE\n"
         "aws_secret_access_key = wJalrXUtnFEMI/K7MDENG\n"
         "region = eu-west-1\n"},
        {"json", plain, F::Json,
         "{\n"
         "  \"accessKeyId\": \"AKIAIOSFODNN7EXAMPLE\",\n"
         "  \"secretAccessKey\": \"wJalrXUtnFEMI/K7MDENG\",\n"
         "  \"region\": \"eu-west-1\",\n"
         "  \"bucket\": \"media\"\n"
         "}\n"},
        {"shell", plain, F::Shell,
         "export AWS_ACCESS_KEY_ID='AKIAIOSFODNN7EXAMPLE'\n"
         "export AWS_SECRET_ACCESS_KEY='wJalrXUtnFEMI/K7MDENG'\n"
         "export AWS_DEFAULT_REGION='eu-west-1'\n"
         "export AWS_BUCKET='media'\n"},
        {"env, hostile: \\n escaped, \\r and $ raw", hostile, F::LaravelEnv,
         "AWS_ACCESS_KEY_ID=\"AKIA\\\"'\\\\$x\"\n"
         "AWS_SECRET_ACCESS_KEY=\"s\\\"e'c\\\\r$e\\nt\r\xC3\xA9\t\"\n"
         "AWS_DEFAULT_REGION=\"eu-\xE2\x82\xAC\"\n"
         "AWS_BUCKET=\"b'\\\"\\\\$\\n\"\n"
         "AWS_USE_PATH_STYLE_ENDPOINT=false\n"},
        {"ini, hostile: a line break is refused", hostile, F::AwsCli,
         "error: Value contains a line break and cannot be exported in INI format."},
        {"json, hostile", hostile, F::Json,
         "{\n"
         "  \"accessKeyId\": \"AKIA\\\"'\\\\$x\",\n"
         "  \"secretAccessKey\": \"s\\\"e'c\\\\r$e\\nt\\r\xC3\xA9\\t\",\n"
         "  \"region\": \"eu-\xE2\x82\xAC\",\n"
         "  \"bucket\": \"b'\\\"\\\\$\\n\"\n"
         "}\n"},
        {"shell, hostile: line breaks stay inside the quotes", hostile, F::Shell,
         "export AWS_ACCESS_KEY_ID='AKIA\"'\\''\\$x'\n"
         "export AWS_SECRET_ACCESS_KEY='s\"e'\\''c\\r$e\nt\r\xC3\xA9\t'\n"
         "export AWS_DEFAULT_REGION='eu-\xE2\x82\xAC'\n"
         "export AWS_BUCKET='b'\\''\"\\$\n'\n"},
        {"env, no bucket, empty values", no_bucket, F::LaravelEnv,
         "AWS_ACCESS_KEY_ID=\"AKIA2\"\n"
         "AWS_SECRET_ACCESS_KEY=\"\"\n"
         "AWS_DEFAULT_REGION=\"\"\n"
         "AWS_USE_PATH_STYLE_ENDPOINT=false\n"},
        {"ini, empty name", no_bucket, F::AwsCli,
         "[orvane]\n"
         "aws_access_key_id = AKIA2\n"
         "aws_secret_access_key = \n"
         "region = \n"},
        {"json, no bucket", no_bucket, F::Json,
         "{\n"
         "  \"accessKeyId\": \"AKIA2\",\n"
         "  \"secretAccessKey\": \"\",\n"
         "  \"region\": \"\"\n"
         "}\n"},
        {"shell, no bucket", no_bucket, F::Shell,
         "export AWS_ACCESS_KEY_ID='AKIA2'\n"
         "export AWS_SECRET_ACCESS_KEY=''\n"
         "export AWS_DEFAULT_REGION=''\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(c.values, c.format), c.text) << c.what;

    // A carriage return alone is a line break for INI too, in any of the three values.
    for (auto v :
         {values("A\rB", "s", "r", {}), values("A", "s\r", "r", {}), values("A", "s", "eu\n", {})})
        EXPECT_EQ(render(v, F::AwsCli),
                  "error: Value contains a line break and cannot be exported in INI format.");
}

TEST(ExportRender, TheShellTextGivesBackTheOriginalValues) {
    const std::string secret = "it's a \"secret\" with $HOME, `cmd`, \\ and\nnewline";
    auto text = render_export_text(values("AKIA'1", secret, "us-east-1", std::string("b")),
                                   ExportFormat::Shell);
    ASSERT_TRUE(text.ok());
    const std::string script = text->str() + "printf '%s' \"$AWS_SECRET_ACCESS_KEY\"";
    std::string quoted = "'";
    for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    FILE* shell = ::popen(("/bin/sh -c " + quoted).c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string out;
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, shell)) out.append(buffer, n);
    EXPECT_EQ(::pclose(shell), 0);
    EXPECT_EQ(out, secret);
}

TEST(ExportProfileName, AsciiLettersDigitsUnderscoreAndHyphenStay) {
    const std::pair<std::string, std::string> cases[] = {
        {"Billing API (prod)", "Billing-API--prod-"},
        {"\xC3\xA9t\xC3\xA9", "-t-"},
        {"web_app-2", "web_app-2"},
        {"", "orvane"},
        {"a.b[c]", "a-b-c-"},
        {"\xF0\x9F\x94\x91key", "-key"},
        {"Tab\there", "Tab-here"},
    };
    for (const auto& [name, profile] : cases) EXPECT_EQ(export_profile_name(name), profile) << name;
}

TEST(ExportFormatArgument, NamesOrTheTaggedFormElseTheFourNames) {
    struct Case {
        std::string json;
        std::string outcome;
    };
    const Case cases[] = {
        {R"("laravel_env")", "laravel_env"},
        {R"("aws_cli")", "aws_cli"},
        {R"({"json":null})", "json"},
        {R"("shell")", "shell"},
        {R"("yaml")",
         "unknown variant `yaml`, expected one of `laravel_env`, `aws_cli`, `json`, `shell` at "
         "line 1 column 6"},
        {R"({"shell":1})", "invalid type: integer `1`, expected unit at line 1 column 10"},
        {R"(3)", "invalid type: integer `3`, expected string or map at line 1 column 1"},
    };
    for (const auto& c : cases) {
        ExportFormat format{};
        auto error = json::read_text(c.json, format);
        EXPECT_EQ(error ? error->describe() : std::string(export_format_name(format)), c.outcome)
            << c.json;
    }
    EXPECT_EQ(export_file_name(ExportFormat::LaravelEnv), "aws-credentials.env");
    EXPECT_EQ(export_file_name(ExportFormat::AwsCli), "aws-credentials.ini");
    EXPECT_EQ(export_file_name(ExportFormat::Json), "aws-credentials.json");
    EXPECT_EQ(export_file_name(ExportFormat::Shell), "aws-credentials.sh");
}

}  // namespace
}  // namespace orvane::insights
