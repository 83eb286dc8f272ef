// One table of behaviour, run against every back end.
#include <gtest/gtest.h>

#include <set>

#include "backend_fixture.h"
#include "database/table_utils.h"
#include "support/qt_printers.h"

namespace gleanwell {
namespace {

using dbtest::Backend;

const QDateTime kJan1(QDate(2024, 1, 1), QTime(8, 0));
const QDateTime kJan5(QDate(2024, 1, 5), QTime(8, 0));
const QDateTime kFeb1(QDate(2024, 2, 1), QTime(23, 59, 58));

// Fixture run once per back end; Fill seeds three rows through m_harness so every test below
// starts from the same table.
class BackendTest : public dbtest::BackendFixture {
  protected:
    // The three rows differ in Summary on purpose. Row 1 has text, row 2 passes none and reads
    // back as null, and row 3 passes an empty string, which reads back as "" rather than null.
    // Each row's creation and edit stamps are equal.
    void Fill() override {
        m_harness->Insert(*m_db, 1, "Ann Archer", kJan1, kJan1, "old skills");
        m_harness->Insert(*m_db, 2, "Bob Baker", kJan5, kJan5);
        m_harness->Insert(*m_db, 3, "Cy Carter", kFeb1, kFeb1, "");
    }
    // Produces "SELECT * FROM <table> <tail>". An empty tail, as in Select(""), only leaves a
    // trailing space.
    QString Select(const QString& tail) const {
        return QStringLiteral("SELECT * FROM ") + m_harness->Table() + u' ' + tail;
    }
};

// Runs action and returns the number of the DatabaseError it throws, or 0 if it returns normally.
// Any other exception type is not caught and escapes into the test.
long ErrorNumber(const std::function<void()>& action) {
    try {
        action();
    } catch (const DatabaseError& error) {
        return error.Number();
    }
    return 0;
}

// CreateDate >= 1/5/2024 keeps rows 2 (kJan5) and 3 (kFeb1) and drops row 1 (kJan1). Field lookup
// ignores case and surrounding spaces, and values come back typed. Once the walk passes the last
// row, both Value and MoveNext raise kNoCurrentRecord.
TEST_P(BackendTest, WalkReadsTypedValuesByNameInAnyCase) {
    auto rs = m_db->OpenRecordset(Select("WHERE  CreateDate >= #1/5/2024# ORDER BY ConsIntID"));
    ASSERT_FALSE(rs->EndOfSet());
    EXPECT_EQ(rs->FieldCount(), 27);
    EXPECT_EQ(rs->FieldName(0).toLower(), "consintid");
    EXPECT_EQ(rs->Value("DISPLAYNAME").toString(), "Bob Baker");
    // The padded, lower-case name still finds the column.
    EXPECT_EQ(rs->Value(" consintid ").toLongLong(), 2);
    EXPECT_TRUE(rs->Value("Summary").isNull());
    EXPECT_TRUE(rs->Value("MiddleName").isNull());
    EXPECT_EQ(rs->Value("Employee").typeId(), QMetaType::Bool);
    EXPECT_TRUE(rs->Value("Employee").toBool());
    // A typed false, not a null, so the comparison with QVariant(false) holds.
    EXPECT_EQ(rs->Value("Archived"), QVariant(false));
    EXPECT_EQ(rs->Value("CreateDate").typeId(), QMetaType::QDateTime);
    EXPECT_EQ(rs->Value("CreateDate").toDateTime(), kJan5);
    rs->MoveNext();
    // Row 3's stamp ends at 23:59:58, so this checks that seconds survive the round trip.
    EXPECT_EQ(rs->Value("EditDate").toDateTime(), kFeb1);
    // Row 3 was given "" and keeps it as an empty string, unlike row 2's null.
    EXPECT_EQ(rs->Value("Summary").toString(), "");
    rs->MoveNext();
    EXPECT_TRUE(rs->EndOfSet());
    EXPECT_EQ(ErrorNumber([&] { rs->Value("DisplayName"); }), dberr::kNoCurrentRecord);
    EXPECT_EQ(ErrorNumber([&] { rs->MoveNext(); }), dberr::kNoCurrentRecord);
    rs->Close();
    // A second Close on an already closed set must not throw.
    rs->Close();
}

// TOP, a True literal and a #m/d/yyyy# literal are all accepted on every back end. Only row 2
// qualifies, so the walk ends after one MoveNext.
TEST_P(BackendTest, AccessDialectTopBooleansAndDatesWork) {
    auto rs = m_db->OpenRecordset(
        QStringLiteral("SELECT TOP 1 * FROM %1 WHERE Employee = True AND EditDate <= #1/6/2024#")
            .arg(m_harness->Table()));
    ASSERT_FALSE(rs->EndOfSet());
    EXPECT_EQ(rs->Value("ConsIntID").toInt(), 2);
    rs->MoveNext();
    EXPECT_TRUE(rs->EndOfSet());
    // A date-only literal means midnight: the record edited on 5 January at 08:00 is after it.
    auto before = m_db->OpenRecordset(Select("WHERE EditDate <= #1/5/2024#"),
                                      RecordsetType::Snapshot, 0, LockType::ReadOnly);
    // Only row 1 (1 January) is at or before midnight of 5 January; row 2 at 08:00 is not.
    ASSERT_FALSE(before->EndOfSet());
    EXPECT_EQ(before->Value("ConsIntID").toInt(), 1);
    before->MoveNext();
    EXPECT_TRUE(before->EndOfSet());
}

// Each Update stamps EditDate as 2030, and that value still satisfies the walk's own WHERE. The
// walk must therefore not pick updated rows up again: it must see 1, 2 and 3 exactly once.
TEST_P(BackendTest, AWalkThatStampsItsOwnConditionVisitsEveryRowOnce) {
    auto rs = m_db->OpenRecordset(Select("WHERE  EditDate >= #1/1/2024# "));
    std::multiset<int> seen;
    int guard = 0;
    // guard stops the loop after 19 passes, so a walk that kept revisiting stamped rows would end
    // with a failed multiset check instead of looping forever.
    while (!rs->EndOfSet() && ++guard < 20) {
        seen.insert(rs->Value("ConsIntID").toInt());
        rs->Edit();
        rs->SetValue("EditDate", QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
        rs->Update();
        // Right after Update, Value already returns the value just written.
        EXPECT_EQ(rs->Value("EditDate").toDateTime().date().year(), 2030);
        rs->MoveNext();
    }
    EXPECT_EQ(seen, (std::multiset<int>{1, 2, 3}));
}

TEST_P(BackendTest, EditRereadsTheRowAndUpdateWritesOnlyChangedColumns) {
    // Which columns an UPDATE names, whatever values it writes: a trigger per column.
    const QString log = m_harness->Table() + QStringLiteral("_updated");
    // Log table: each trigger inserts the name of the column it watches, so its rows list the
    // columns an UPDATE named.
    m_db->Execute(QStringLiteral("CREATE TABLE %1 (Name VARCHAR(64))").arg(log));
    const bool server = dbtest::IsServer(GetParam());
    // On the server a trigger must call a function, so one plpgsql function receives the column
    // name as TG_ARGV[0]. The file back end's trigger body inserts the name directly.
    if (server) {
        m_db->Execute(QStringLiteral("CREATE FUNCTION %1_note() RETURNS trigger AS $$ BEGIN "
                                     "INSERT INTO %1 VALUES (TG_ARGV[0]); RETURN NULL; END $$ "
                                     "LANGUAGE plpgsql")
                          .arg(log));
    }
    // WHERE 1 = 0 returns no rows but still reports every column, which is all the trigger loop
    // needs.
    auto columns =
        m_db->OpenRecordset(Select("WHERE 1 = 0"), RecordsetType::Snapshot, 0, LockType::ReadOnly);
    for (int i = 0; i < columns->FieldCount(); ++i) {
        const QString column = columns->FieldName(i).toLower();
        // Suffixing the column index keeps each trigger name unique. The column name is
        // lower-cased, so the log records names in lower case.
        const QString trigger = QStringLiteral("%1_%2").arg(log).arg(i);
        m_db->Execute(
            server ? QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3 FOR EACH ROW "
                                    "EXECUTE FUNCTION %4_note('%2')")
                         .arg(trigger, column, m_harness->Table(), log)
                   : QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3 BEGIN "
                                    "INSERT INTO %4 VALUES ('%2'); END")
                         .arg(trigger, column, m_harness->Table(), log));
    }
    // Reads back every name in the log, in the order the rows come back.
    const auto updated = [&] {
        QStringList names;
        for (auto rs = m_db->OpenRecordset(QStringLiteral("SELECT Name FROM ") + log,
                                           RecordsetType::Snapshot, 0, LockType::ReadOnly);
             !rs->EndOfSet(); rs->MoveNext()) {
            names << rs->Value("Name").toString();
        }
        return names;
    };

    auto rs = m_db->OpenRecordset(Select("WHERE ConsIntID = 1"));
    EXPECT_EQ(rs->Value("Summary").toString(), "old skills");
    // Someone else changes the row after the walk read it.
    auto other = m_harness->Open();
    // The other connection's UPDATE fires the summary and firstname triggers; those log rows are
    // removed before Update runs.
    other->Execute(
        QStringLiteral("UPDATE ") + m_harness->Table() +
        QStringLiteral(" SET Summary = 'newer skills', FirstName = 'Anne' WHERE ConsIntID = 1"));
    // Edit rereads the row, so the value written by the other connection replaces the one read at
    // open.
    rs->Edit();
    EXPECT_TRUE(rs->IsEditing());
    EXPECT_EQ(rs->Value("Summary").toString(), "newer skills");
    // "summary" in lower case still names the Summary column.
    rs->SetValue("summary", rs->Value("Summary").toString() + "\r\n\r\nappended");
    EXPECT_EQ(rs->Value("Summary").toString(), "newer skills\r\n\r\nappended");
    // Meanwhile nobody else may change the row; and what they changed before stays.
    m_db->Execute(QStringLiteral("DELETE FROM ") + log);
    rs->Update();
    EXPECT_FALSE(rs->IsEditing());
    // If Update wrote every column, the log would list all of them. Only "summary" means unchanged
    // columns were left out of the statement.
    EXPECT_EQ(updated(), QStringList{"summary"});
    auto check = other->OpenRecordset(Select("WHERE ConsIntID = 1"), RecordsetType::Snapshot, 0,
                                      LockType::ReadOnly);
    EXPECT_EQ(check->Value("Summary").toString(), "newer skills\r\n\r\nappended");
    // FirstName was changed by the other connection and never set here. It survives only because
    // Update did not write it back.
    EXPECT_EQ(check->Value("FirstName").toString(), "Anne");
    EXPECT_EQ(check->Value("DisplayName").toString(), "Ann Archer");

    m_db->Execute(QStringLiteral("DROP TABLE ") + log);
    if (server) {
        // CASCADE also drops the per-column triggers that depend on the function.
        m_db->Execute(QStringLiteral("DROP FUNCTION %1_note() CASCADE").arg(log));
    }
}

// Edit's reread also picks up writes made through m_db itself, whether by Execute or by another
// record set on the same database.
TEST_P(BackendTest, EditSeesWritesMadeThroughTheSameDatabase) {
    auto rs = m_db->OpenRecordset(Select("WHERE ConsIntID = 1"));
    EXPECT_EQ(rs->Value("Summary").toString(), "old skills");
    m_db->Execute(QStringLiteral("UPDATE ") + m_harness->Table() +
                  QStringLiteral(" SET Summary = 'same connection' WHERE ConsIntID = 1"));
    rs->Edit();
    EXPECT_EQ(rs->Value("Summary").toString(), "same connection");
    // Ends the edit without writing, so the next Edit starts clean.
    rs->CancelUpdate();
    // A second record set on the same database writes through the same connection too.
    auto other = m_db->OpenRecordset(Select("WHERE ConsIntID = 1"));
    other->Edit();
    other->SetValue("Summary", "second set");
    other->Update();
    rs->Edit();
    EXPECT_EQ(rs->Value("Summary").toString(), "second set");
    rs->CancelUpdate();
}

// Setting ConsIntID to 2 collides with row 2, so Update must fail. The edit ends, the row keeps
// "old skills" as a separate connection sees it, and the record set can still be edited.
TEST_P(BackendTest, AFailedUpdateLeavesTheRowAsItWas) {
    auto rs = m_db->OpenRecordset(Select("WHERE ConsIntID = 1"));
    rs->Edit();
    rs->SetValue("Summary", "must not stay");
    rs->SetValue("ConsIntID", 2);  // collides with another row's key
    EXPECT_NE(ErrorNumber([&] { rs->Update(); }), 0);
    EXPECT_FALSE(rs->IsEditing());
    // A fresh connection reads what was actually stored, not what rs holds in memory.
    auto check = m_harness->Open()->OpenRecordset(Select("WHERE ConsIntID = 1"),
                                                  RecordsetType::Snapshot, 0, LockType::ReadOnly);
    ASSERT_FALSE(check->EndOfSet());
    EXPECT_EQ(check->Value("Summary").toString(), "old skills");
    // The record set is still usable.
    rs->Edit();
    rs->SetValue("Summary", "fine");
    rs->Update();
    EXPECT_EQ(rs->Value("Summary").toString(), "fine");
}

// Each misuse raises its own object-model error number. Failed opens leave the database usable,
// and the edit dropped by MoveLast leaves row 1 unchanged.
TEST_P(BackendTest, MisuseGivesTheObjectModelsErrors) {
    auto rs = m_db->OpenRecordset(Select("ORDER BY ConsIntID"));
    EXPECT_EQ(ErrorNumber([&] { rs->Value("NoSuchColumn"); }), dberr::kItemNotFound);
    EXPECT_EQ(ErrorNumber([&] { rs->FieldName(99); }), dberr::kItemNotFound);
    // SetValue and Update before Edit both raise kUpdateWithoutEdit.
    EXPECT_EQ(ErrorNumber([&] { rs->SetValue("Summary", "x"); }), dberr::kUpdateWithoutEdit);
    EXPECT_EQ(ErrorNumber([&] { rs->Update(); }), dberr::kUpdateWithoutEdit);
    rs->Edit();
    EXPECT_EQ(ErrorNumber([&] { rs->SetValue("NoSuchColumn", "x"); }), dberr::kItemNotFound);
    rs->SetValue("Summary", "dropped");
    rs->MoveLast();  // moving cancels the edit
    EXPECT_FALSE(rs->IsEditing());
    EXPECT_EQ(rs->Value("ConsIntID").toInt(), 3);
    rs->MoveNext();
    EXPECT_TRUE(rs->EndOfSet());

    // Both a snapshot and a dynaset opened ReadOnly refuse Edit with kReadOnly.
    auto snapshot = m_db->OpenRecordset(Select(""), RecordsetType::Snapshot, 0, LockType::ReadOnly);
    EXPECT_EQ(ErrorNumber([&] { snapshot->Edit(); }), dberr::kReadOnly);
    auto readOnly = m_db->OpenRecordset(Select(""), RecordsetType::Dynaset, 0, LockType::ReadOnly);
    EXPECT_EQ(ErrorNumber([&] { readOnly->Edit(); }), dberr::kReadOnly);

    EXPECT_NE(ErrorNumber([&] { m_db->OpenRecordset("SELECT * FROM NoSuchTable"); }), 0);
    EXPECT_NE(ErrorNumber([&] { m_db->OpenRecordset(Select("WHERE NoSuchColumn = 1")); }), 0);
    EXPECT_NE(ErrorNumber([&] { m_db->OpenRecordset("garbage ;; (( '"); }), 0);
    // After the three failed opens the database still serves queries, and the dropped edit did not
    // reach row 1.
    auto check = m_db->OpenRecordset(Select("WHERE ConsIntID = 1"));
    EXPECT_EQ(check->Value("Summary").toString(), "old skills");
}

// Opening with OpenRecordset's default arguments over a keyless table raises kNotUpdatable, and
// the error names the table. A read-only snapshot of the same table still reads.
TEST_P(BackendTest, ATableWithoutAKeyCannotBeADynaset) {
    // Names as a statement may write them: bare (which the server may fold to another case),
    // and quoted with characters that only quoting lets through.
    const QString base = m_harness->Table() + QStringLiteral("_nokey");
    const struct {
        QString created;   // as CREATE TABLE writes it
        QString selected;  // as the SELECT writes it
        QString named;     // what the error names
    } cases[] = {
        {base, base, base},
        {base + "_Bare", (base + "_Bare").toUpper(), base + "_Bare"},
        {u'"' + base + "_Odd Name; x\"", u'"' + base + "_Odd Name; x\"", base + "_Odd Name; x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected.toStdString());
        m_db->Execute(QStringLiteral("CREATE TABLE %1 (Name VARCHAR(20))").arg(c.created));
        m_db->Execute(QStringLiteral("INSERT INTO %1 (Name) VALUES ('x')").arg(c.created));
        try {
            m_db->OpenRecordset(QStringLiteral("SELECT * FROM ") + c.selected);
            ADD_FAILURE() << "opened";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.Number(), dberr::kNotUpdatable) << error.Description().toStdString();
            EXPECT_TRUE(error.Description().contains(c.named, Qt::CaseInsensitive))
                << error.Description().toStdString();
        }
        auto snapshot = m_db->OpenRecordset(QStringLiteral("SELECT * FROM ") + c.selected,
                                            RecordsetType::Snapshot, 0, LockType::ReadOnly);
        // The lower-case "name" finds the column created as Name.
        EXPECT_EQ(snapshot->Value("name").toString(), "x");
        m_db->Execute(QStringLiteral("DROP TABLE ") + c.created);
    }
}

// holder's Edit holds row 2. With m_db's lock timeout set to 1, rs->Edit gives up with
// kRecordLocked and is not left editing. Once holder's Update releases the row, rs->Edit succeeds
// and rereads the holder's value.
TEST_P(BackendTest, ARowLockedByAnotherUserTimesOutWithAClearError) {
    auto holder = m_harness->Open();
    auto held = holder->OpenRecordset(Select("WHERE ConsIntID = 2"));
    held->Edit();
    m_db->SetLockTimeout(1);
    auto rs = m_db->OpenRecordset(Select("WHERE ConsIntID = 2"));
    try {
        rs->Edit();
        ADD_FAILURE() << "the lock was granted";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.Number(), dberr::kRecordLocked);
        EXPECT_TRUE(error.Description().contains("locked by another user"));
    }
    EXPECT_FALSE(rs->IsEditing());
    held->SetValue("Summary", "holder wrote");
    held->Update();
    rs->Edit();
    EXPECT_EQ(rs->Value("Summary").toString(), "holder wrote");
    rs->CancelUpdate();
}

TEST_P(BackendTest, LargeAndAwkwardTextsRoundTripOrFailCleanly) {
    // 10 Mi characters: every 997th 'x' is replaced by one of 40 non-ASCII characters starting at
    // U+00E9. For example, i = 997 gives 997 % 40 = 37, which is U+010E.
    QString large(10 * 1024 * 1024, u'x');
    for (qsizetype i = 0; i < large.size(); i += 997) {
        large[i] = QChar(char16_t(0x00E9 + (i % 40)));
    }
    const QString withNul = QStringLiteral("before") + QChar(0) + QStringLiteral("after");
    auto rs = m_db->OpenRecordset(Select("WHERE ConsIntID = 3"));
    rs->Edit();
    rs->SetValue("uuResumeText", large);
    rs->SetValue("Summary", QStringLiteral("quote ' and \" and ; and ünïcödé ✓"));
    rs->Update();
    auto check = m_harness->Open()->OpenRecordset(Select("WHERE ConsIntID = 3"));
    // EXPECT_TRUE on == keeps a failure from printing two 10 Mi strings.
    EXPECT_TRUE(check->Value("uuResumeText").toString() == large);
    EXPECT_EQ(check->Value("Summary").toString(), "quote ' and \" and ; and ünïcödé ✓");

    rs->Edit();
    rs->SetValue("Summary", withNul);
    // The NUL either round-trips, or Update throws. Only the server back end may throw, and the
    // row must then keep its earlier Summary.
    try {
        rs->Update();
        check = m_harness->Open()->OpenRecordset(Select("WHERE ConsIntID = 3"));
        EXPECT_EQ(check->Value("Summary").toString(), withNul);
    } catch (const DatabaseError& error) {
        // PostgreSQL's text cannot hold NUL: a clear error, and the row stays as it was.
        EXPECT_EQ(GetParam(), Backend::Server) << error.Description().toStdString();
        check = m_harness->Open()->OpenRecordset(Select("WHERE ConsIntID = 3"));
        EXPECT_EQ(check->Value("Summary").toString(), "quote ' and \" and ; and ünïcödé ✓");
    }
}

// FieldExists ignores case and surrounding spaces and needs the whole name. It still finds columns
// after every row is deleted, and it raises for an unknown table without closing the database.
TEST_P(BackendTest, FieldExistsLooksAtColumnsNotRows) {
    EXPECT_TRUE(FieldExists(*m_db, m_harness->Table(), " UURESUMETEXT "));
    EXPECT_TRUE(FieldExists(*m_db, m_harness->Table(), "consintid"));
    EXPECT_FALSE(FieldExists(*m_db, m_harness->Table(), "uuResumeTex"));
    m_db->Execute(QStringLiteral("DELETE FROM ") + m_harness->Table());
    EXPECT_TRUE(FieldExists(*m_db, m_harness->Table(), "Summary"));
    EXPECT_TRUE(m_db->IsOpen());
    EXPECT_NE(ErrorNumber([&] { FieldExists(*m_db, "NoSuchTable", "Summary"); }), 0);
}

// Row 2 is deleted by another connection after the open, so the walk goes from 1 straight to 3.
TEST_P(BackendTest, RowsDeletedDuringAWalkAreSkipped) {
    auto rs = m_db->OpenRecordset(Select("ORDER BY ConsIntID"));
    m_harness->Open()->Execute(QStringLiteral("DELETE FROM ") + m_harness->Table() +
                               QStringLiteral(" WHERE ConsIntID = 2"));
    EXPECT_EQ(rs->Value("ConsIntID").toInt(), 1);
    rs->MoveNext();
    EXPECT_EQ(rs->Value("ConsIntID").toInt(), 3);
}

TEST_P(BackendTest, RecordCountIsTheSizeOfTheSetAtItsOpen) {
    struct Case {
        const char* sql;  // %1: the table
        RecordsetType type;
        int count;
    };
    // The counts follow the data: two rows created on or after 5 January, TOP 2 gives 2, COUNT(*)
    // gives a single row, and empty conditions give 0.
    const Case cases[] = {
        {"SELECT * FROM %1", RecordsetType::Dynaset, 3},
        {"SELECT * FROM %1 WHERE CreateDate >= #1/5/2024#", RecordsetType::Dynaset, 2},
        {"SELECT TOP 2 * FROM %1 ORDER BY ConsIntID", RecordsetType::Dynaset, 2},
        {"SELECT * FROM %1 WHERE ConsIntID = 99", RecordsetType::Dynaset, 0},
        {"SELECT * FROM %1", RecordsetType::Snapshot, 3},
        {"SELECT ConsIntID FROM %1 WHERE ConsIntID <> 2", RecordsetType::Snapshot, 2},
        {"SELECT COUNT(*) AS n FROM %1", RecordsetType::Snapshot, 1},
        {"SELECT * FROM %1 WHERE 1 = 0", RecordsetType::Snapshot, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        auto rs = m_db->OpenRecordset(QString::fromUtf8(c.sql).arg(m_harness->Table()), c.type, 0,
                                      LockType::ReadOnly);
        EXPECT_EQ(rs->RecordCount(), c.count);
    }

    // A dynaset's count is its keyset: rows added or deleted by others after the open change
    // neither the count nor the walk, except that a deleted row is skipped.
    auto rs = m_db->OpenRecordset(Select("ORDER BY ConsIntID"));
    auto other = m_harness->Open();
    m_harness->Insert(*other, 4, "Di Dean", kFeb1, kFeb1);
    other->Execute(QStringLiteral("DELETE FROM ") + m_harness->Table() +
                   QStringLiteral(" WHERE ConsIntID = 2"));
    EXPECT_EQ(rs->RecordCount(), 3);
    int visited = 0;
    for (; !rs->EndOfSet(); rs->MoveNext()) {
        ++visited;
        EXPECT_EQ(rs->RecordCount(), 3);
    }
    EXPECT_EQ(visited, 2);
    rs->Close();
    // A closed set reports 0.
    EXPECT_EQ(rs->RecordCount(), 0);
}

// Values passed with ? stay data. The hostile text matches no DisplayName, so only ConsIntID = 3
// qualifies and the count is 1. Spliced into the SQL, its OR '1'='1' would select all three rows.
TEST_P(BackendTest, ParameterValuesAreNeverReadAsSql) {
    const QString hostile = QStringLiteral("x' OR '1'='1");
    for (const RecordsetType type : {RecordsetType::Dynaset, RecordsetType::Snapshot}) {
        SCOPED_TRACE(int(type));
        auto rs = m_db->OpenRecordset(Select("WHERE DisplayName = ? OR ConsIntID = ? ORDER BY "
                                             "ConsIntID"),
                                      {hostile, 3}, type, 0, LockType::ReadOnly);
        EXPECT_EQ(rs->RecordCount(), 1);
        ASSERT_FALSE(rs->EndOfSet());
        EXPECT_EQ(rs->Value("ConsIntID").toInt(), 3);
        // CreateDate >= kJan5 keeps rows 2 and 3. DisplayName <> "Cy Carter" then leaves only Bob
        // Baker.
        auto dated =
            m_db->OpenRecordset(Select("WHERE CreateDate >= ? AND DisplayName <> ?"),
                                {kJan5, QStringLiteral("Cy Carter")}, type, 0, LockType::ReadOnly);
        ASSERT_EQ(dated->RecordCount(), 1);
        EXPECT_EQ(dated->Value("DisplayName").toString(), "Bob Baker");
    }
    // The dynaset that the parameters chose can be edited like any other.
    auto rs = m_db->OpenRecordset(Select("WHERE ConsIntID = ?"), {2}, RecordsetType::Dynaset);
    rs->Edit();
    rs->SetValue("Summary", "by parameter");
    rs->Update();
    auto check = m_harness->Open()->OpenRecordset(Select("WHERE ConsIntID = 2"),
                                                  RecordsetType::Snapshot, 0, LockType::ReadOnly);
    EXPECT_EQ(check->Value("Summary").toString(), "by parameter");
}

TEST_P(BackendTest, BinaryColumnsReadBackAsBytes) {
    const QString table = m_harness->Table() + QStringLiteral("_bin");
    // The binary column type depends on the back end: BYTEA on the server, BLOB on the file back
    // ends.
    m_db->Execute(QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY, data %2)")
                      .arg(table, GetParam() == Backend::Server ? "BYTEA" : "BLOB"));
    QByteArray everyByte(256, '\0');
    for (int i = 0; i < 256; ++i) {
        everyByte[i] = char(i);
    }
    QByteArray large(100 * 1000 + 7, 'z');  // longer than one read of the server back end
    large[0] = '\0';
    large[large.size() - 1] = '\xFF';
    // Rows get ids 0 to 3: an empty array, all 256 byte values, the 100007-byte array with NUL
    // first and 0xFF last, and a null.
    const std::vector<QVariant> values = {QByteArray(""), everyByte, large, QVariant()};
    for (size_t i = 0; i < values.size(); ++i) {
        m_db->Execute(QStringLiteral("INSERT INTO %1 (id, data) VALUES (?, ?)").arg(table),
                      {int(i), values[i]});
    }
    // Text written into a binary column by some other program still reads as bytes.
    m_db->Execute(QStringLiteral("INSERT INTO %1 (id, data) VALUES (9, 'plain text')").arg(table));
    for (const RecordsetType type : {RecordsetType::Dynaset, RecordsetType::Snapshot}) {
        auto rs = m_db->OpenRecordset(QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table),
                                      type, 0, LockType::ReadOnly);
        // MoveNext sits in the loop increment, so the null row's continue still advances the walk.
        for (size_t i = 0; i < values.size(); ++i, rs->MoveNext()) {
            SCOPED_TRACE(i);
            ASSERT_FALSE(rs->EndOfSet());
            const QVariant value = rs->Value("data");
            if (values[i].isNull()) {
                EXPECT_TRUE(value.isNull());
                continue;
            }
            EXPECT_EQ(value.typeId(), QMetaType::QByteArray);
            EXPECT_TRUE(value.toByteArray() == values[i].toByteArray());
        }
        // After the four parameter rows the walk stands on id 9, the text literal.
        EXPECT_EQ(rs->Value("data").typeId(), QMetaType::QByteArray);
        EXPECT_EQ(rs->Value("data").toByteArray(), QByteArray("plain text"));
    }
    m_db->Execute(QStringLiteral("DROP TABLE ") + table);
}

// Every test above runs once for each of the three back ends, named by BackendName.
INSTANTIATE_TEST_SUITE_P(AllBackEnds, BackendTest,
                         ::testing::Values(Backend::PlainFile, Backend::EncryptedFile,
                                           Backend::Server),
                         dbtest::BackendName);

}  // namespace
}  // namespace gleanwell
