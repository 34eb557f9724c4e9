/*
 * Turns a decoded report into rows through five statements that are prepared once and reused for
 * each call. The caller opens a transaction with Begin, calls Insert for each report and
 * CountRejections for the tally, then ends with Commit or Rollback. Insert wraps InsertUnguarded
 * in a savepoint, so one bad report leaves the rest of the batch intact.
 */
#include "server/store/ReportStore.h"

#include <optional>

namespace qor::server {

namespace {

constexpr std::int64_t kMillisecondsPerDay = 86400000;

// Widens the value to the type BindOptional takes; an absent value stays absent and does not
// become 0.
std::optional<std::int64_t> Optional(const std::optional<std::int32_t>& value) {
    return value ? std::optional<std::int64_t>(*value) : std::nullopt;
}

std::optional<std::int64_t> Optional(const std::optional<bool>& value) {
    return value ? std::optional<std::int64_t>(*value ? 1 : 0) : std::nullopt;
}

// The result is saved before the reset, which happens on failure too, so the shared statement is
// ready for the next report.
bool Done(Statement& statement) {
    const int r = statement.Step();
    statement.Reset();
    return r == SQLITE_DONE;
}

}  // namespace

// The database must outlive the store, as the statements keep a reference to it. When a machine is
// already known, first_seen stays and last_seen only moves forward: with 500 stored, a report at
// 300 leaves 500. The other columns take the newest write's values whatever its time.
ReportStore::ReportStore(Database& db)
    : db_(db),
      machine_(db,
               "INSERT INTO machines (machine_id, first_seen, last_seen, os, model, last_product, last_version) "
               "VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6) "
               "ON CONFLICT (machine_id) DO UPDATE SET last_seen = CASE WHEN excluded.last_seen > machines.last_seen "
               "THEN excluded.last_seen ELSE machines.last_seen END, "
               "os = excluded.os, model = excluded.model, last_product = excluded.last_product, "
               "last_version = excluded.last_version"),
      report_(db,
              "INSERT INTO reports (received, machine_id, product, version, licence, components, usage, expired, "
              "marketing_id, os, protocol, raw_query) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"),
      event_(db,
             "INSERT INTO events (received, machine_id, product, version, action, description, licence, expired, "
             "marketing_id, os, protocol, raw_query) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"),
      uiAction_(db,
                "INSERT INTO ui_actions (machine_id, product, epoch_ms, action_id, version, received) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT DO NOTHING"),
      rejected_(db,
                "INSERT INTO rejected (day, reason, count) VALUES (?1, ?2, ?3) "
                "ON CONFLICT (day, reason) DO UPDATE SET count = rejected.count + excluded.count") {}

bool ReportStore::Begin() {
    std::string error;
    return db_.Exec(db_.BeginWrite(), error);
}

bool ReportStore::Commit() {
    std::string error;
    return db_.Exec("COMMIT", error);
}

void ReportStore::Rollback() {
    std::string error;
    (void)db_.Exec("ROLLBACK", error);
}

// Call between Begin and Commit. ROLLBACK TO undoes the work but leaves the savepoint open, so
// RELEASE must follow it. On PostgreSQL a failed statement blocks the whole transaction until that
// rollback, so without it the later reports would fail too.
bool ReportStore::Insert(const Report& report, std::int64_t receivedMs) {
    std::string error;
    if (!db_.Exec("SAVEPOINT report", error)) return false;
    if (InsertUnguarded(report, receivedMs)) return db_.Exec("RELEASE report", error);
    (void)db_.Exec("ROLLBACK TO report", error);
    (void)db_.Exec("RELEASE report", error);
    return false;
}

// Writes the machine's row first, then the rows for the report's kind. A false return can leave
// some of these written, and Insert relies on its savepoint to remove them.
bool ReportStore::InsertUnguarded(const Report& report, std::int64_t receivedMs) {
    if (!machine_.Ok() || !report_.Ok() || !event_.Ok() || !uiAction_.Ok()) return false;
    machine_.Bind(1, report.machine).Bind(2, receivedMs).Bind(3, report.os).Bind(4, report.model);
    machine_.Bind(5, report.product).Bind(6, report.version);
    if (!Done(machine_)) return false;
    switch (report.kind) {
        case ReportKind::Regular:
            report_.Bind(1, receivedMs).Bind(2, report.machine).Bind(3, report.product).Bind(4, report.version);
            report_.BindOptional(5, Optional(report.licence)).Bind(6, report.components);
            report_.Bind(7, static_cast<std::int64_t>(report.usage)).BindOptional(8, Optional(report.expired));
            report_.Bind(9, report.marketingId).Bind(10, report.os).Bind(11, report.protocolVersion);
            report_.BindBlob(12, report.rawQuery);
            return Done(report_);
        case ReportKind::Event:
            event_.Bind(1, receivedMs).Bind(2, report.machine).Bind(3, report.product).Bind(4, report.version);
            event_.Bind(5, static_cast<std::int64_t>(report.action)).Bind(6, report.description);
            event_.BindOptional(7, Optional(report.licence)).BindOptional(8, Optional(report.expired));
            event_.Bind(9, report.marketingId).Bind(10, report.os).Bind(11, report.protocolVersion);
            event_.BindBlob(12, report.rawQuery);
            return Done(event_);
        case ReportKind::UiBatch:
            // An action already stored is skipped by the conflict clause and still counts as
            // success: a batch of three with two known adds one row. An empty batch succeeds and
            // updates only the machine.
            for (const UiAction& action : report.uiActions) {
                uiAction_.Bind(1, report.machine).Bind(2, report.product).Bind(3, action.epochMilliseconds);
                uiAction_.Bind(4, static_cast<std::int64_t>(action.actionId)).Bind(5, report.version);
                uiAction_.Bind(6, receivedMs);
                if (!Done(uiAction_)) return false;
            }
            return true;
    }
    // Reached when the kind is none of the above; the machine's row is then undone as well.
    return false;
}

// Adds to the day's stored count, so 3 new rejections on top of 4 give 7. The day is the whole
// number of days since 1970 in UTC: 86400001 ms falls on day 1.
bool ReportStore::CountRejections(const std::map<std::string, std::int64_t>& counts, std::int64_t nowMs) {
    if (!rejected_.Ok()) return false;
    for (const auto& [reason, count] : counts) {
        rejected_.Bind(1, nowMs / kMillisecondsPerDay).Bind(2, reason).Bind(3, count);
        if (!Done(rejected_)) return false;
    }
    return true;
}

}  // namespace qor::server
