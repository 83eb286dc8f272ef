// The run's candidate queries, as the run writes them and translated for the server, select the
// same candidates on every back end: the date condition carries the date only, so a candidate
// created at 08:00 on a "Created Since" day is in, and one at 08:00 on a "Created Before" day
// is out.
#include <gtest/gtest.h>

#include <set>

#include "backend_fixture.h"
#include "database/db_funcs.h"
#include "database/sql_translation.h"
#include "shell/prompts.h"
#include "support/qt_printers.h"

namespace gleanwell {
namespace {

using dbtest::Backend;

class CandidateQueryTest : public dbtest::BackendFixture {
  protected:
    // The rows straddle 5 January and 29 February. Creation times: row 1 at 08:00 on the 5th, row
    // 2 at 23:59 on the 4th, row 3 at midnight on the 6th, row 4 on 31 December 2023. Edit times:
    // row 1 on 1 March, row 2 on 4 January, row 3 at 14:30 and row 4 at midnight on 29 February.
    void Fill() override {
        const auto at = [](int y, int m, int d, int h, int min) {
            return QDateTime(QDate(y, m, d), QTime(h, min));
        };
        m_harness->Insert(*m_db, 1, "Created that morning", at(2024, 1, 5, 8, 0),
                          at(2024, 3, 1, 10, 0));
        m_harness->Insert(*m_db, 2, "Created the evening before", at(2024, 1, 4, 23, 59),
                          at(2024, 1, 4, 23, 59));
        m_harness->Insert(*m_db, 3, "Created the next day", at(2024, 1, 6, 0, 0),
                          at(2024, 2, 29, 14, 30));
        m_harness->Insert(*m_db, 4, "Created last year", at(2023, 12, 31, 12, 0),
                          at(2024, 2, 29, 0, 0));
    }

    // The run's query: "SELECT * FROM <table> WHERE " + condition + date + "# ".
    std::set<long long> Select(const QString& condition, const QString& date) {
        const QString access = QStringLiteral("SELECT * FROM ") + m_harness->Table() +
                               QStringLiteral(" WHERE ") + condition + date + QStringLiteral("# ");
        // Server parameters translate for the server type; the file back end gets the Access type.
        const QString dbType =
            dbtest::IsServer(GetParam()) ? QString(kDBTypeSQLServer) : QString(kDBTypeAccess);
        ScriptedPrompts prompts;
        const QString sql = TranslateSQL(access, dbType, prompts);
        // Translation of these queries must never need to ask the user anything.
        EXPECT_TRUE(prompts.History().empty());
        if (dbtest::IsServer(GetParam())) {
            // The server text must keep no # date delimiters.
            EXPECT_FALSE(sql.contains(u'#')) << sql.toStdString();
        }
        std::set<long long> ids;
        for (auto rs = m_db->OpenRecordset(sql); !rs->EndOfSet(); rs->MoveNext()) {
            ids.insert(rs->Value("ConsIntID").toLongLong());
        }
        return ids;
    }
};

TEST_P(CandidateQueryTest, EachDateConditionSelectsByDateOnly) {
    struct Case {
        const char* filter;
        const char* condition;
        const char* date;
        std::set<long long> ids;
    };
    // Each bound is midnight of its date. Before 1/5 excludes row 1 (08:00 on the 5th), and before
    // 2/29 excludes row 3 (14:30) but keeps row 4 (exactly midnight).
    const Case cases[] = {
        {"Created Since", " CreateDate >= #", "1/5/2024", {1, 3}},
        {"Created Before", " CreateDate <= #", "1/5/2024", {2, 4}},
        {"Modified Since", " EditDate >= #", "2/29/2024", {1, 3, 4}},
        {"Modified Before", " EditDate <= #", "2/29/2024", {2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(Select(c.condition, c.date), c.ids);
    }
}

INSTANTIATE_TEST_SUITE_P(AllBackends, CandidateQueryTest,
                         ::testing::Values(Backend::PlainFile, Backend::Server,
                                           Backend::DayFirstServer),
                         [](const auto& param) {
                             // PlainFile falls to the default label "File".
                             switch (param.param) {
                                 case Backend::Server:
                                     return "Server";
                                 case Backend::DayFirstServer:
                                     return "DayFirstServer";
                                 default:
                                     return "File";
                             }
                         });

}  // namespace
}  // namespace gleanwell
