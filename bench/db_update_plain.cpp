// The plain program: the same walk's UPDATEs by key, directly through SQLCipher's sqlite3 API.
// Usage: db_update_plain setup PATH KEY   (creates the database: 20,000 rows, 20 KB texts)
//        db_update_plain run PATH KEY PASS
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "db_update_common.h"

using namespace gleanwell::bench;

namespace {

// Treats SQLITE_OK, SQLITE_DONE and SQLITE_ROW as success, so one helper can wrap exec, prepare
// and step alike. Any other code prints the step's label with the connection's last error message
// and ends the process with status 1, so a failed run never reaches Report.
void Check(sqlite3* db, int rc, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Gives the SQLCipher key right after opening and before any statement runs, because no page of
// the file can be read until the key is set. The key's length comes from strlen, so the key is
// taken as a NUL-terminated string.
sqlite3* Open(const char* path, const char* key, int flags) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path, &db, flags, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", path);
        std::exit(1);
    }
    sqlite3_key(db, key, int(std::strlen(key)));
    // For up to 10 seconds, a statement that meets another connection's lock waits and retries
    // instead of failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 10000);
    return db;
}

// Local time as "YYYY-MM-DD HH:MM:SS", the same shape as the setup's '2021-03-04 05:06:07'. Text
// comparison therefore keeps every updated row inside kCondition, since "2021-…" or a later year
// sorts at or after '2020-01-01'. Later passes then select all rows again.
std::string Now() {
    // 32 bytes hold the 19 characters of the format and the terminating NUL.
    char text[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    return text;
}

}  // namespace

// "setup" builds and fills the table. Any other mode word runs the timed walk.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s setup|run PATH KEY [PASS]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "setup") {
        sqlite3* db = Open(argv[2], argv[3], SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        // The host's table, as data/schema/host_tables.sql declares it.
        Check(db, sqlite3_exec(db, argc > 4 ? argv[4] : "", nullptr, nullptr, nullptr), "schema");
        // All inserts go into one transaction, so the setup commits once instead of once per row.
        Check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), "begin");
        sqlite3_stmt* insert = nullptr;
        Check(db,
              sqlite3_prepare_v2(db,
                                 "INSERT INTO Consultants (ConsIntID, DisplayName, FirstName, "
                                 "LastName, Employee, Archived, Summary, uuResumeText, CreateDate, "
                                 "EditDate) VALUES (?, ?, 'First', 'Last', 1, 0, ?, ?, "
                                 "'2021-03-04 05:06:07', '2021-03-04 05:06:07')",
                                 -1, &insert, nullptr),
              "prepare");
        // The same pass-0 text fills Summary and uuResumeText. It can be bound SQLITE_STATIC
        // because `text` outlives every step, while the per-row name must be SQLITE_TRANSIENT.
        const std::string text = ReplacementText(0);
        for (int id = 1; id <= Rows(); ++id) {
            const std::string name = "Candidate " + std::to_string(id);
            sqlite3_bind_int(insert, 1, id);
            sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, text.c_str(), int(text.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 4, text.c_str(), int(text.size()), SQLITE_STATIC);
            Check(db, sqlite3_step(insert), "insert");
            // Reset returns the statement to its start so the next row's bindings can run it
            // again.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
        sqlite3_close(db);
        return 0;
    }
    // Without PASS the walk writes pass 1's text, which differs from the setup's pass 0, so even
    // the first run changes every row.
    const int pass = argc > 4 ? std::atoi(argv[4]) : 1;
    const std::string text = ReplacementText(pass);
    // The clock starts before opening, so key setup and the key scan are in the measured time.
    const auto start = std::chrono::steady_clock::now();
    sqlite3* db = Open(argv[2], argv[3], SQLITE_OPEN_READWRITE);
    // The keys of the matching rows, then one UPDATE of two columns per key, each its own
    // transaction, as the run commits each candidate.
    std::vector<sqlite3_int64> keys;
    sqlite3_stmt* select = nullptr;
    const std::string selectSql =
        std::string("SELECT ConsIntID FROM Consultants WHERE ") + kCondition;
    Check(db, sqlite3_prepare_v2(db, selectSql.c_str(), -1, &select, nullptr), "prepare");
    // All keys are read and the select is finalized before any update, so no read cursor is open
    // on the table while it is written.
    while (sqlite3_step(select) == SQLITE_ROW) {
        keys.push_back(sqlite3_column_int64(select, 0));
    }
    sqlite3_finalize(select);
    sqlite3_stmt* update = nullptr;
    Check(db,
          sqlite3_prepare_v2(db,
                             "UPDATE Consultants SET uuResumeText = ?, EditDate = ? "
                             "WHERE ConsIntID = ?",
                             -1, &update, nullptr),
          "prepare");
    // No BEGIN is issued here, so each step commits on its own in autocommit mode.
    for (const sqlite3_int64 key : keys) {
        // A fresh timestamp for each row gives each EditDate the moment of its own update.
        const std::string now = Now();
        sqlite3_bind_text(update, 1, text.c_str(), int(text.size()), SQLITE_STATIC);
        sqlite3_bind_text(update, 2, now.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(update, 3, key);
        Check(db, sqlite3_step(update), "update");
        sqlite3_reset(update);
    }
    sqlite3_finalize(update);
    sqlite3_close(db);
    Report("plain", int(keys.size()), std::chrono::steady_clock::now() - start);
    return 0;
}
