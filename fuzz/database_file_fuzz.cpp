// A file database is untrusted input: whatever its bytes, opening it and reading every row of
// its candidate table gives values or a DatabaseError, never a crash or a hang.
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "database/database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1024 * 1024) {
        return 0;
    }
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fuzz.mdb"));
    std::FILE* file = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    try {
        gleanwell::DBEngine engine;
        auto db = engine.OpenDatabase(path, false, false, QString());
        for (const auto type :
             {gleanwell::RecordsetType::Snapshot, gleanwell::RecordsetType::Dynaset}) {
            try {
                auto rs = db->OpenRecordset(QStringLiteral("SELECT * FROM Consultants"), type, 0,
                                            gleanwell::LockType::ReadOnly);
                for (int rows = 0; !rs->EndOfSet() && rows < 1000; ++rows) {
                    for (int i = 0; i < rs->FieldCount(); ++i) {
                        rs->Value(rs->FieldName(i));
                    }
                    rs->MoveNext();
                }
            } catch (const gleanwell::DatabaseError&) {
            }
        }
    } catch (const gleanwell::DatabaseError&) {
    }
    return 0;
}
