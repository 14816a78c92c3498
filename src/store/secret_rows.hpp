#pragma once
// Removal of one sealed secret row by its kind and owner.

#include <string_view>

#include "app/error.hpp"
#include "store/db.hpp"

namespace orvane::store {

// "DELETE FROM secrets WHERE kind = ?1 AND ref_id = ?2"; deleting an absent secret succeeds.
Status delete_secret(db::Connection& conn, std::string_view kind, std::string_view ref_id);

}  // namespace orvane::store
