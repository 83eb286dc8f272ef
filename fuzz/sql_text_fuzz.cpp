// Adapting Access-dialect SQL and taking apart one-table SELECTs must never crash or hang,
// whatever the text.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "database/database.h"
#include "database/detail/sql_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) {
        return 0;
    }
    const QString sql = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const bool flag : {false, true}) {
        try {
            gleanwell::detail::AdaptSql(sql, {flag, !flag, true});
        } catch (const gleanwell::DatabaseError&) {
        }
    }
    gleanwell::detail::ParseSingleTableSelect(sql);
    return 0;
}
