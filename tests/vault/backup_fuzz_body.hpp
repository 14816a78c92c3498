#pragma once
// One run of the backup reader on arbitrary input, shared by the seeded unit test and the
// libFuzzer target. The first byte chooses what the rest is: a whole backup file (read, checked
// and, when its costs are cheap or beyond the bounds, opened), or a payload text sealed here
// under cheap parameters and opened through the whole reading path. Every input must end in
// one of the reader's own refusals, or in a payload that writes and reads back unchanged.

#include <optional>
#include <string>
#include <string_view>

#include "vault/backup_file.hpp"

namespace orvane::testing_backup {

inline constexpr std::string_view kFuzzPassword = "Fuzzing-Backup-Password-1";

inline vault::KdfParams cheap_fuzz_params() {
    vault::KdfParams params;
    params.m_cost_kib = 64;
    params.t_cost = 1;
    params.p_cost = 1;
    params.salt = "AAECAwQFBgcICQoLDA0ODw==";
    return params;
}

inline std::optional<std::string> check_opened(const Result<vault::BackupPayload>& opened) {
    if (!opened) {
        const AppError& e = opened.error();
        switch (e.kind()) {
            case ErrorKind::Validation:
            case ErrorKind::Crypto:
            case ErrorKind::InvalidPassword:
                return std::nullopt;
            case ErrorKind::Internal:
                if (e.text().starts_with("serialization error: "))
                    return std::nullopt;
                return "internal refusal without the serialization prefix: " + e.text();
            default:
                return std::string("unexpected refusal kind ") + e.code() + ": " + e.text();
        }
    }
    const SecretString text = vault::serialize_backup_payload(opened.value());
    auto again = vault::deserialize_backup_payload(text.view());
    if (!again)
        return "written payload does not read back: " + again.error().describe();
    if (vault::serialize_backup_payload(again.value()).str() != text.str())
        return "payload changes when written and read again";
    return std::nullopt;
}

// nullopt when every rule held, else what broke.
inline std::optional<std::string> exercise_backup_reader(std::string_view input) {
    if (input.empty())
        return std::nullopt;
    const bool as_payload = (static_cast<unsigned char>(input[0]) & 1) != 0;
    const std::string_view rest = input.substr(1);
    const auto password = vault::as_bytes(kFuzzPassword);

    if (as_payload) {
        vault::BackupFile file;
        file.created_at = "2026-12-17T03:00:00+00:00";
        file.kdf = cheap_fuzz_params();
        auto key = vault::derive_key(file.kdf, password);
        if (!key)
            return "cheap parameters do not derive";
        auto blob =
            vault::seal_blob(vault::KeyView(key->data(), vault::kKeySize), vault::as_bytes(rest),
                             vault::backup_associated_data(file.kdf, file.created_at));
        if (!blob)
            return "sealing failed";
        file.payload = blob.value();
        auto reread = vault::parse_backup_file(vault::write_backup_file_bytes(file));
        if (!reread)
            return "a written envelope does not read back";
        return check_opened(vault::open_backup_payload(reread.value(), password));
    }

    auto file = vault::parse_backup_file(rest);
    if (!file) {
        if (file.error().kind() != ErrorKind::Validation ||
            file.error().text() != vault::kNotABackup)
            return "envelope refused with another text: " + file.error().text();
        return std::nullopt;
    }
    const vault::KdfParams& kdf = file->kdf;
    const bool cheap = kdf.m_cost_kib <= 256 && kdf.t_cost <= 2 && kdf.p_cost <= 4;
    const bool beyond = !vault::costs_within_bounds(kdf);
    if (!cheap && !beyond)
        return std::nullopt;  // a genuine derivation: too slow to fuzz, nothing new to learn
    auto opened = vault::open_backup_payload(file.value(), password);
    if (beyond && file->magic == vault::kBackupMagic && file->version == vault::kBackupVersion &&
        (opened || opened.error().text() != vault::kNotABackup))
        return "parameters beyond the bounds were not refused";
    return check_opened(opened);
}

}  // namespace orvane::testing_backup
