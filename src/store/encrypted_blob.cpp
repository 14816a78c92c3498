/*
 * Converts EncryptedBlob to and from JSON: to_json and read define the record's form, and the text
 * functions wrap them with the JSON writer and reader.
 */
#include "store/encrypted_blob.hpp"

#include <utility>

namespace orvane::store {

json::Value to_json(const EncryptedBlob& blob) {
    return json::Value::object({{"v", blob.v}, {"nonce", blob.nonce}, {"ct", blob.ct}});
}

std::optional<json::Error> read(const json::Value& value, EncryptedBlob& out) {
    EncryptedBlob blob;
    json::StructReader reader(value, "EncryptedBlob", {"v", "nonce", "ct"});
    reader.required("v", blob.v);
    reader.required("nonce", blob.nonce);
    reader.required("ct", blob.ct);
    // finish reports the first fault among the required members; out is assigned only after every
    // member has read, so a failure leaves it unchanged.
    if (auto error = reader.finish())
        return error;
    out = std::move(blob);
    return std::nullopt;
}

Expected<EncryptedBlob, json::Error> parse_encrypted_blob(std::string_view text) {
    EncryptedBlob blob;
    if (auto error = json::read_text(text, blob))
        return std::move(*error);
    return blob;
}

std::string write_encrypted_blob(const EncryptedBlob& blob) {
    return json::write(to_json(blob));
}

}  // namespace orvane::store
