// The walk as the extraction run does it, through Gleanwell's database object model: open the
// candidate query as a dynaset, and for each row read its name, edit, set two columns, update.
// Usage: db_update_model PATH KEY PASS
#include <QDateTime>
#include <QString>

#include "database/database.h"
#include "db_update_common.h"

using namespace gleanwell;
using namespace gleanwell::bench;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PATH KEY PASS\n", argv[0]);
        return 2;
    }
    const QString text = QString::fromStdString(ReplacementText(std::atoi(argv[3])));
    const auto start = std::chrono::steady_clock::now();
    int rows = 0;
    try {
        DBEngine engine;
        auto db = engine.OpenDatabase(QString::fromLocal8Bit(argv[1]), false, false,
                                      QStringLiteral(";pwd=") + QString::fromLocal8Bit(argv[2]));
        auto rs = db->OpenRecordset(
            QStringLiteral("SELECT * FROM Consultants WHERE ") + QLatin1String(kAccessCondition),
            RecordsetType::Dynaset, 0, LockType::Pessimistic);
        qsizetype names = 0;
        while (!rs->EndOfSet()) {
            names += rs->Value(QStringLiteral("DisplayName")).toString().size();
            rs->Edit();
            rs->SetValue(QStringLiteral("uuResumeText"), text);
            rs->SetValue(QStringLiteral("EditDate"), QDateTime::currentDateTime());
            rs->Update();
            ++rows;
            rs->MoveNext();
        }
        rs->Close();
        if (names == 0) {
            return 1;
        }
    } catch (const DatabaseError& error) {
        std::fprintf(stderr, "%s (%ld)\n", error.what(), error.Number());
        return 1;
    }
    Report("model", rows, std::chrono::steady_clock::now() - start);
    return 0;
}
