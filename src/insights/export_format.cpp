/*
 * Renders one access key's values as text in one of four formats and names, files and reads those
 * formats. render_export_text reserves one buffer sized by capacity_for, then hands it to the
 * renderer for the format. Each renderer appends lines through append_line with that format's
 * quoting, or writes values unquoted in the AWS CLI case. The AWS CLI renderer is the only one
 * that can refuse a value. On refusal the partial buffer is wiped before the error is returned,
 * and otherwise the buffer moves into the SecretString.
 */
#include "insights/export_format.hpp"

#include <vector>

namespace orvane::insights {

namespace {

constexpr std::string_view kIniLineBreak =
    "Value contains a line break and cannot be exported in INI format.";

// These are the bytes export_profile_name keeps as they are; every other byte becomes "-".
bool is_profile_character(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Room for the longest escaping of every value (JSON's \u00XX is six bytes for one), so the
// buffer holding the secret never moves and leaves no copy behind in freed memory.
std::size_t capacity_for(const ExportValues& values) {
    // The three values every format writes, plus the bucket and profile name, plus 256 bytes of
    // headroom for fixed text. For example, a 20-byte id, 40-byte secret, 9-byte region, no bucket
    // and a 10-byte name give 335, so 2010 bytes are reserved.
    std::size_t total = 256 + values.key_id.size() + values.secret.size() + values.region.size() +
                        values.bucket.value_or("").size() + values.credential_name.size();
    return total * 6;
}

// Writes head, then the value through quote (append_quote_double or append_quote_single), then a
// line feed.
void append_line(std::string& out, std::string_view head, std::string_view value,
                 void (*quote)(std::string&, std::string_view)) {
    out += head;
    quote(out, value);
    out += '\n';
}

void render_laravel_env(const ExportValues& values, std::string& out) {
    append_line(out, "AWS_ACCESS_KEY_ID=", values.key_id, append_quote_double);
    append_line(out, "AWS_SECRET_ACCESS_KEY=", values.secret.view(), append_quote_double);
    append_line(out, "AWS_DEFAULT_REGION=", values.region, append_quote_double);
    // The bucket line appears only when a bucket is set, and the path-style line is always last.
    if (values.bucket)
        append_line(out, "AWS_BUCKET=", *values.bucket, append_quote_double);
    out += "AWS_USE_PATH_STYLE_ENDPOINT=false\n";
}

Status render_aws_cli(const ExportValues& values, std::string& out) {
    // All three values are checked before anything is written, so a refusal leaves out as it was.
    // The bucket is never written in this format, so it is not checked. The profile name needs no
    // check because export_profile_name turns line breaks into "-".
    ORVANE_TRY(check_ini_value(values.key_id));
    ORVANE_TRY(check_ini_value(values.secret.view()));
    ORVANE_TRY(check_ini_value(values.region));
    out += "[" + export_profile_name(values.credential_name) + "]\n";
    out += "aws_access_key_id = ";
    out += values.key_id;
    out += "\naws_secret_access_key = ";
    out += values.secret.view();
    out += "\nregion = ";
    out += values.region;
    out += '\n';
    return {};
}

void render_json(const ExportValues& values, std::string& out) {
    // Member order is fixed: id, secret, region, then the bucket only when it is present.
    std::vector<std::pair<std::string_view, std::string_view>> members = {
        {"accessKeyId", values.key_id},
        {"secretAccessKey", values.secret.view()},
        {"region", values.region}};
    if (values.bucket)
        members.emplace_back("bucket", *values.bucket);
    out += "{\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
        out += "  ";
        json::write_quoted(out, members[i].first);
        out += ": ";
        json::write_quoted(out, members[i].second);
        // A comma follows every member but the last, so the object has no trailing comma.
        out += i + 1 < members.size() ? ",\n" : "\n";
    }
    out += "}\n";
}

void render_shell(const ExportValues& values, std::string& out) {
    // Single quotes keep the shell from expanding anything inside the values.
    append_line(out, "export AWS_ACCESS_KEY_ID=", values.key_id, append_quote_single);
    append_line(out, "export AWS_SECRET_ACCESS_KEY=", values.secret.view(), append_quote_single);
    append_line(out, "export AWS_DEFAULT_REGION=", values.region, append_quote_single);
    if (values.bucket)
        append_line(out, "export AWS_BUCKET=", *values.bucket, append_quote_single);
}

}  // namespace

std::string_view export_format_name(ExportFormat format) {
    // Indexes the name table by the enumerator's value, so the enum's declaration order must match
    // kExportFormatNames.
    return kExportFormatNames[static_cast<std::size_t>(format)];
}

std::string_view export_extension(ExportFormat format) {
    // Shell breaks out to the final return, as does any value that matches no case, so both get
    // "sh".
    switch (format) {
        case ExportFormat::LaravelEnv:
            return "env";
        case ExportFormat::AwsCli:
            return "ini";
        case ExportFormat::Json:
            return "json";
        case ExportFormat::Shell:
            break;
    }
    return "sh";
}

std::string export_file_name(ExportFormat format) {
    // For example, Json gives "aws-credentials.json".
    return "aws-credentials." + std::string(export_extension(format));
}

std::optional<json::Error> read(const json::Value& v, ExportFormat& out) {
    // Stored and shown with these wordings since the format was first read.
    std::size_t index = 0;
    // The index comes from the position of the name in kExportFormatNames. On error it is returned
    // unchanged and out is left untouched.
    if (auto e = json::read_unit_enum(v, kExportFormatNames, index,
                                      {.payload = "unit", .other_type_from_text_is_syntax = false}))
        return e;
    // out is written only after the read succeeded.
    out = static_cast<ExportFormat>(index);
    return std::nullopt;
}

void append_quote_double(std::string& out, std::string_view value) {
    out += '"';
    // Only line feed, double quote and backslash are escaped; a carriage return and every other
    // byte are copied as they are. For example, a"b becomes "a\"b".
    for (char c : value) {
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    out += '"';
}

void append_quote_single(std::string& out, std::string_view value) {
    out += '\'';
    for (char c : value) {
        // Closes the quote, writes an escaped quote, then reopens it, so it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
}

Status check_ini_value(std::string_view value) {
    // A carriage return or a line feed anywhere in the value refuses it.
    if (value.find_first_of("\r\n") != std::string_view::npos)
        return AppError::validation(std::string(kIniLineBreak));
    return {};
}

std::string export_profile_name(std::string_view credential_name) {
    if (credential_name.empty())
        return "orvane";
    std::string name;
    for (std::size_t i = 0; i < credential_name.size();) {
        const auto c = static_cast<unsigned char>(credential_name[i++]);
        name += is_profile_character(c) ? static_cast<char>(c) : '-';
        // A non-ASCII character is one "-", however many bytes its UTF-8 form takes.
        if (c >= 0xC0)
            while (i < credential_name.size() &&
                   (static_cast<unsigned char>(credential_name[i]) & 0xC0) == 0x80)
                ++i;
    }
    return name;
}

Result<SecretString> render_export_text(const ExportValues& values, ExportFormat format) {
    std::string out;
    // Must happen before any renderer appends, or the first growth could reallocate after part of
    // the secret is written.
    out.reserve(capacity_for(values));
    switch (format) {
        case ExportFormat::LaravelEnv:
            render_laravel_env(values, out);
            break;
        case ExportFormat::AwsCli:
            if (auto refused = render_aws_cli(values, out); !refused.ok()) {
                // Wipes whatever was appended before the refusal, before the string is destroyed.
                secure_zero(out.data(), out.size());
                return std::move(refused).error();
            }
            break;
        case ExportFormat::Json:
            render_json(values, out);
            break;
        case ExportFormat::Shell:
            render_shell(values, out);
            break;
    }
    // The buffer moves into the SecretString, so no plain copy of the secret outlives this call.
    return SecretString(std::move(out));
}

}  // namespace orvane::insights
