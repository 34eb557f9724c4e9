/*
 * Folds raw rows older than a cutoff into daily totals and deletes them, in one transaction, so a
 * failure leaves both the raw rows and the totals as they were. RetentionCutoff works out the
 * limit, and PruneBefore runs an insert and a delete for each of the three tables through Run.
 */
#include "server/store/Retention.h"

namespace qor::server {

namespace {

constexpr std::int64_t kMillisecondsPerDay = 86400000;

// The SQL must take the cutoff as its only parameter. The inserts pass null for `changed`, so the
// counts hold deleted raw rows, not daily rows.
bool Run(Database& db, const char* sql, std::int64_t cutoffMs, std::int64_t* changed, std::string& error) {
    Statement statement(db, sql);
    if (!statement.Ok() || statement.Bind(1, cutoffMs).Step() != SQLITE_DONE) {
        error = db.LastError();
        return false;
    }
    if (changed != nullptr) *changed = db.Changes();
    return true;
}

}  // namespace

// Rounds down to midnight UTC, so a day is folded whole: on day 10 at any hour, 3 days gives the
// start of day 7.
std::int64_t RetentionCutoff(std::int64_t nowMs, unsigned days) {
    return (nowMs / kMillisecondsPerDay - static_cast<std::int64_t>(days)) * kMillisecondsPerDay;
}

bool PruneBefore(Database& db, std::int64_t cutoffMs, PruneCounts& counts, std::string& error) {
    if (!db.Exec(db.BeginWrite(), error)) return false;
    // On PostgreSQL, processes that prune at once take turns: a second one
    // then reads the rows the first left, and folds nothing twice.
    if (db.IsPostgres() && !db.Exec("SELECT pg_advisory_xact_lock(727101)", error)) {
        std::string ignored;
        (void)db.Exec("ROLLBACK", ignored);
        return false;
    }
    // Each insert must come before its delete, and && stops at the first failure. Three reports
    // alike in the grouped columns, with usage 2, 3 and 5, become one row with 3 requests and
    // usage 10.
    const bool done =
        Run(db,
            "INSERT INTO daily_reports (day, machine_id, product, version, licence, components, requests, usage) "
            "SELECT received / 86400000, machine_id, product, version, licence, components, COUNT(*), SUM(usage) "
            "FROM reports WHERE received < ?1 GROUP BY 1, 2, 3, 4, 5, 6",
            cutoffMs, nullptr, error) &&
        Run(db, "DELETE FROM reports WHERE received < ?1", cutoffMs, &counts.reports, error) &&
        Run(db,
            "INSERT INTO daily_events (day, machine_id, product, version, action, licence, events) "
            "SELECT received / 86400000, machine_id, product, version, action, licence, COUNT(*) "
            "FROM events WHERE received < ?1 GROUP BY 1, 2, 3, 4, 5, 6",
            cutoffMs, nullptr, error) &&
        Run(db, "DELETE FROM events WHERE received < ?1", cutoffMs, &counts.events, error) &&
        Run(db,
            "INSERT INTO daily_ui_actions (day, epoch_day, machine_id, product, version, action_id, actions) "
            "SELECT received / 86400000, epoch_ms / 86400000, machine_id, product, version, action_id, COUNT(*) "
            "FROM ui_actions WHERE received < ?1 GROUP BY 1, 2, 3, 4, 5, 6",
            cutoffMs, nullptr, error) &&
        Run(db, "DELETE FROM ui_actions WHERE received < ?1", cutoffMs, &counts.uiActions, error);
    if (!done) {
        std::string ignored;
        (void)db.Exec("ROLLBACK", ignored);
        return false;
    }
    // The counts are filled before this commit, so they hold only if it succeeds.
    return db.Exec("COMMIT", error);
}

}  // namespace qor::server
