#include "server/store/Summary.h"

namespace qor::server {

namespace {

constexpr std::int64_t kMillisecondsPerDay = 86400000;

// Prints each row of `sql` as "  col1 col2 ... ": numbers right after names.
bool PrintRows(const Database& db, const char* title, const char* sql, std::ostream& out) {
    Statement query(db, sql);
    if (!query.Ok()) return false;
    out << title << "\n";
    int rows = 0;
    int r;
    while ((r = query.Step()) == SQLITE_ROW) {
        out << " ";
        for (int c = 0; c < query.Columns(); ++c) out << " " << (query.IsNull(c) ? "-" : query.Text(c));
        out << "\n";
        ++rows;
    }
    if (rows == 0) out << "  (none)\n";
    return r == SQLITE_DONE;
}

}  // namespace

bool PrintSummary(const Database& db, std::int64_t nowMs, std::ostream& out) {
    Statement machines(db, "SELECT COUNT(*) FROM machines");
    if (!machines.Ok() || machines.Step() != SQLITE_ROW) return false;
    out << "installations " << machines.Int(0) << "\n";
    out << "active machines";
    for (const int days : {1, 7, 30}) {
        Statement active(db, "SELECT COUNT(*) FROM machines WHERE last_seen >= ?1");
        if (!active.Ok() || active.Bind(1, nowMs - days * kMillisecondsPerDay).Step() != SQLITE_ROW) return false;
        out << " last " << days << (days == 1 ? " day " : " days ") << active.Int(0) << ";";
    }
    out << "\n";
    return PrintRows(db, "reports by product and version (product version requests usage):",
                     "SELECT product, version, SUM(requests), SUM(usage) FROM report_days GROUP BY product, version "
                     "ORDER BY product, version",
                     out) &&
           PrintRows(db, "events by action (action events):",
                     "SELECT action, SUM(events) FROM event_days GROUP BY action ORDER BY action", out) &&
           PrintRows(db, "UI actions by id (id actions):",
                     "SELECT action_id, SUM(actions) FROM ui_days GROUP BY action_id ORDER BY action_id", out) &&
           PrintRows(db, "rejected requests by reason (reason requests):",
                     "SELECT reason, SUM(count) FROM rejected GROUP BY reason ORDER BY reason", out);
}

}  // namespace qor::server
