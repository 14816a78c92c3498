#include "store/secret_rows.hpp"

namespace orvane::store {

Status delete_secret(db::Connection& conn, std::string_view kind, std::string_view ref_id) {
    ORVANE_TRY_ASSIGN(db::Statement stmt,
                      conn.prepare("DELETE FROM secrets WHERE kind = ?1 AND ref_id = ?2"));
    stmt.bind_all(kind, ref_id);
    return stmt.run();
}

}  // namespace orvane::store
