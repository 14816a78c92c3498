#pragma once
// ExportFormat and the plaintext renderings of one access key (Laravel environment file, AWS
// CLI profile, JSON object, shell exports) with each format's quoting. Pure: no lock, no I/O.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/json_record.hpp"
#include "base/secret.hpp"

namespace orvane::insights {

// Declaration order is the order of the names below.
enum class ExportFormat { LaravelEnv, AwsCli, Json, Shell };
inline constexpr std::array<std::string_view, 4> kExportFormatNames = {"laravel_env", "aws_cli",
                                                                       "json", "shell"};
constexpr auto describe(const ExportFormat*) {
    return json::enumeration<ExportFormat>("ExportFormat", kExportFormatNames);
}

std::string_view export_format_name(ExportFormat format);
// "env", "ini", "json", "sh"
std::string_view export_extension(ExportFormat format);
// "aws-credentials." and the extension
std::string export_file_name(ExportFormat format);

// The name, or the tagged form {"json": null}; anything else names the four formats.
std::optional<json::Error> read(const json::Value& v, ExportFormat& out);

struct ExportValues {
    std::string key_id;
    SecretString secret;
    std::string region;
    std::optional<std::string> bucket;
    std::string credential_name;  // the AWS CLI profile is named after it
};

// The value writers, each appending one value to `out`.
void append_quote_double(std::string& out, std::string_view value);
void append_quote_single(std::string& out, std::string_view value);
// An INI value cannot hold a line break; anything else is written as it is.
Status check_ini_value(std::string_view value);

// The credential's name with every character but ASCII letters, digits, "_" and "-" turned
// into "-"; "orvane" for an empty name.
std::string export_profile_name(std::string_view credential_name);

// The whole text, every line ending in a line feed. It holds the secret, so it is built in a
// buffer that wipes itself.
Result<SecretString> render_export_text(const ExportValues& values, ExportFormat format);

}  // namespace orvane::insights
