/*
 * Brings a database's tables up to the newest schema by running the SQL texts in kMigrations that
 * it has not recorded yet. The schema_migrations table holds one row per applied version, and its
 * highest number decides where ApplyMigrations starts. Each step runs its SQL and writes its row
 * in the same transaction, so a version is recorded only together with its tables.
 */
#include "server/store/Migrations.h"

#include <iterator>

#include "server/store/Database.h"

namespace qor::server {

namespace {

// Times are milliseconds since 1970, UTC. The raw_query columns keep the
// bytes of the Base64 block as the sender sent them, beside the decoded
// texts.
const char* const kMigrations[] = {
    // 1: the first schema.
    R"sql(
CREATE TABLE machines (
  machine_id    TEXT PRIMARY KEY,
  first_seen    INTEGER NOT NULL,
  last_seen     INTEGER NOT NULL,
  os            TEXT NOT NULL,
  model         TEXT NOT NULL,
  last_product  TEXT NOT NULL,
  last_version  TEXT NOT NULL
);
CREATE TABLE reports (
  id            INTEGER PRIMARY KEY,
  received      INTEGER NOT NULL,
  machine_id    TEXT NOT NULL,
  product       TEXT NOT NULL,
  version       TEXT NOT NULL,
  licence       INTEGER,
  components    TEXT NOT NULL,
  usage         INTEGER NOT NULL,
  expired       INTEGER,
  marketing_id  TEXT NOT NULL,
  os            TEXT NOT NULL,
  protocol      TEXT NOT NULL,
  raw_query     BLOB NOT NULL
);
CREATE INDEX reports_by_product ON reports (product, version);
CREATE INDEX reports_by_time ON reports (received);
CREATE TABLE events (
  id            INTEGER PRIMARY KEY,
  received      INTEGER NOT NULL,
  machine_id    TEXT NOT NULL,
  product       TEXT NOT NULL,
  version       TEXT NOT NULL,
  action        INTEGER NOT NULL,
  description   TEXT NOT NULL,
  licence       INTEGER,
  expired       INTEGER,
  marketing_id  TEXT NOT NULL,
  os            TEXT NOT NULL,
  protocol      TEXT NOT NULL,
  raw_query     BLOB NOT NULL
);
CREATE INDEX events_by_action ON events (action);
CREATE TABLE ui_actions (
  machine_id    TEXT NOT NULL,
  product       TEXT NOT NULL,
  epoch_ms      INTEGER NOT NULL,
  action_id     INTEGER NOT NULL,
  version       TEXT NOT NULL,
  received      INTEGER NOT NULL,
  PRIMARY KEY (machine_id, product, epoch_ms, action_id)
);
CREATE TABLE rejected (
  day           INTEGER NOT NULL,
  reason        TEXT NOT NULL,
  count         INTEGER NOT NULL,
  PRIMARY KEY (day, reason)
);
)sql",
};

// An empty table gives 0 through COALESCE, so a new database starts at version 1, while -1 is kept
// for a failed query.
int CurrentVersion(Database& db) {
    Statement query(db, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
    if (!query.Ok() || query.Step() != SQLITE_ROW) return -1;
    return static_cast<int>(query.Int(0));
}

}  // namespace

// The version is the length of the array, so a new migration goes at the end. Inserting or
// reordering entries would shift the numbers that existing databases have recorded.
int LatestSchemaVersion() { return static_cast<int>(std::size(kMigrations)); }

bool ApplyMigrations(Database& db, std::string& error) {
    if (!db.Exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied INTEGER NOT NULL)",
                 error)) {
        return false;
    }
    const int current = CurrentVersion(db);
    if (current < 0) {
        error = db.LastError();
        return false;
    }
    // Going on would let this server write to tables whose layout it doesn't know.
    if (current > LatestSchemaVersion()) {
        error = "the database has a newer schema than this server knows";
        return false;
    }
    // Versions count from 1 and the array from 0: a database at version 0 runs kMigrations[0] and
    // records version 1.
    for (int version = current + 1; version <= LatestSchemaVersion(); ++version) {
        // IMMEDIATE takes SQLite's write lock at the start, so the version read next can't be
        // changed by another process before the commit.
        if (!db.Exec("BEGIN IMMEDIATE", error)) return false;
        // Another process may have applied it while this one waited.
        if (CurrentVersion(db) >= version) {
            if (!db.Exec("COMMIT", error)) return false;
            continue;
        }
        Statement record(db, "INSERT INTO schema_migrations (version, applied) VALUES (?1, strftime('%s','now') * 1000)");
        if (!db.Exec(kMigrations[version - 1], error) || !record.Ok() ||
            record.Bind(1, static_cast<std::int64_t>(version)).Step() != SQLITE_DONE) {
            // A failed statement leaves its message in the database handle, so it is read here,
            // before the rollback can replace it. The rollback gets its own string to keep the
            // first error for the caller.
            if (error.empty()) error = db.LastError();
            std::string ignored;
            db.Exec("ROLLBACK", ignored);
            return false;
        }
        if (!db.Exec("COMMIT", error)) return false;
    }
    return true;
}

}  // namespace qor::server
