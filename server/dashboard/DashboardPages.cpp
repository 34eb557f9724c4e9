#include "server/dashboard/DashboardPages.h"

#include <cstdio>
#include <initializer_list>

namespace qor::server {

namespace {

constexpr std::int64_t kMillisecondsPerDay = 86400000;


using Binds = std::initializer_list<std::int64_t>;

// "YYYY-MM-DD HH:MM:SS" UTC of milliseconds since 1970.
std::string TimeText(std::int64_t ms) {
    const std::int64_t seconds = ms / 1000;
    const std::int64_t inDay = seconds % 86400;
    char clock[48];
    std::snprintf(clock, sizeof clock, " %02d:%02d:%02d", static_cast<int>(inDay / 3600),
                  static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
    return DayText(seconds / 86400) + clock;
}

// Runs `sql` with `binds` as ?1, ?2...; a column named "day" holds a day
// number and is shown as a date.
bool Read(const Database& db, Table& table, const std::string& sql, Binds binds = {}) {
    Statement query(db, sql.c_str());
    if (!query.Ok()) return false;
    int index = 1;
    for (const std::int64_t value : binds) query.Bind(index++, value);
    int r;
    while ((r = query.Step()) == SQLITE_ROW) {
        std::vector<Cell> row;
        for (int c = 0; c < query.Columns(); ++c) {
            Cell cell;
            if (query.IsNull(c)) {
                cell.text = "";
            } else if (query.Type(c) == SQLITE_INTEGER && table.columns[c] == "day") {
                cell.text = DayText(query.Int(c));
            } else if (query.Type(c) == SQLITE_INTEGER && table.columns[c] == "received") {
                cell.text = TimeText(query.Int(c));
            } else if (query.Type(c) == SQLITE_INTEGER) {
                cell.isNumber = true;
                cell.number = query.Int(c);
                cell.text = std::to_string(cell.number);
            } else {
                cell.text = query.Text(c);
            }
            row.push_back(std::move(cell));
        }
        table.rows.push_back(std::move(row));
    }
    return r == SQLITE_DONE;
}

bool Figure(const Database& db, Page& page, const char* name, const std::string& sql, Binds binds = {}) {
    Table table;
    table.columns = {"value"};
    if (!Read(db, table, sql, binds) || table.rows.size() != 1) return false;
    page.figures.emplace_back(name, table.rows[0][0].number);
    return true;
}

Table Make(const char* id, const char* title, std::initializer_list<const char*> columns) {
    Table table;
    table.id = id;
    table.title = title;
    for (const char* column : columns) table.columns.emplace_back(column);
    return table;
}

// A chart of a table: labels from some columns joined, values from one.
Chart ChartOf(const char* id, const char* title, const Table& table, std::initializer_list<std::size_t> labels,
              std::size_t value) {
    Chart chart;
    chart.id = id;
    chart.title = title;
    for (const auto& row : table.rows) {
        std::string label;
        for (const std::size_t column : labels) {
            if (!label.empty()) label += " ";
            label += row[column].text.empty() ? "(none)" : row[column].text;
        }
        chart.bars.emplace_back(label, row[value].number);
    }
    return chart;
}

// Every day of the last `days` days, with 0 where the table has none.
Chart DailyChart(const char* id, const char* title, const Table& table, std::int64_t nowMs, int days) {
    Chart chart;
    chart.id = id;
    chart.title = title;
    const std::int64_t today = nowMs / kMillisecondsPerDay;
    for (std::int64_t day = today - days + 1; day <= today; ++day) {
        const std::string text = DayText(day);
        std::int64_t value = 0;
        for (const auto& row : table.rows) {
            if (row[0].text == text) value = row[1].number;
        }
        chart.bars.emplace_back(text, value);
    }
    return chart;
}

bool Overview(const Database& db, Page& page, std::int64_t nowMs) {
    const std::int64_t day = nowMs / kMillisecondsPerDay;
    const char* active = "SELECT COUNT(DISTINCT machine_id) FROM activity_days WHERE day >= ?1";
    if (!Figure(db, page, "installations", "SELECT COUNT(*) FROM machines") ||
        !Figure(db, page, "active_30_days", active, {day - 29}) ||
        !Figure(db, page, "active_90_days", active, {day - 89}) ||
        !Figure(db, page, "reports", "SELECT COALESCE(SUM(requests), 0) FROM report_days") ||
        !Figure(db, page, "usage", "SELECT COALESCE(SUM(usage), 0) FROM report_days") ||
        !Figure(db, page, "events", "SELECT COALESCE(SUM(events), 0) FROM event_days") ||
        !Figure(db, page, "ui_actions", "SELECT COALESCE(SUM(actions), 0) FROM ui_days") ||
        !Figure(db, page, "rejected", "SELECT COALESCE(SUM(count), 0) FROM rejected")) {
        return false;
    }
    Table activeDays = Make("active_per_day", "Machines active per day, last 90 days", {"day", "machines"});
    Table reports = Make("reports_per_day", "Reports per day, last 90 days", {"day", "reports", "usage"});
    Table rejected = Make("rejected", "Rejected requests by reason", {"reason", "requests"});
    if (!Read(db, activeDays,
              "SELECT day, COUNT(DISTINCT machine_id) FROM activity_days WHERE day >= ?1 GROUP BY day ORDER BY day",
              {day - 89}) ||
        !Read(db, reports,
              "SELECT day, SUM(requests), SUM(usage) FROM report_days WHERE day >= ?1 GROUP BY day ORDER BY day",
              {day - 89}) ||
        !Read(db, rejected, "SELECT reason, SUM(count) FROM rejected GROUP BY reason ORDER BY reason")) {
        return false;
    }
    page.charts.push_back(DailyChart("active_30", "Machines active per day, last 30 days", activeDays, nowMs, 30));
    page.charts.push_back(DailyChart("active_90", "Machines active per day, last 90 days", activeDays, nowMs, 90));
    page.charts.push_back(DailyChart("reports_30", "Reports per day, last 30 days", reports, nowMs, 30));
    page.charts.push_back(ChartOf("rejected", "Rejected requests by reason", rejected, {0}, 1));
    page.tables = {std::move(activeDays), std::move(reports), std::move(rejected)};
    return true;
}

bool Products(const Database& db, Page& page, std::int64_t nowMs) {
    Table versions = Make("versions", "Products and versions", {"product", "version", "machines", "reports", "usage"});
    Table adoption = Make("adoption", "Machines per version and day, last 90 days", {"day", "product", "version", "machines"});
    if (!Read(db, versions,
              "SELECT product, version, COUNT(DISTINCT machine_id), SUM(requests), SUM(usage) FROM report_days "
              "GROUP BY product, version ORDER BY product, version") ||
        !Read(db, adoption,
              "SELECT day, product, version, COUNT(DISTINCT machine_id) FROM report_days "
              "WHERE day >= ?1 GROUP BY day, product, version ORDER BY day, product, version",
              {nowMs / kMillisecondsPerDay - 89})) {
        return false;
    }
    page.charts.push_back(ChartOf("machines_by_version", "Machines by product and version", versions, {0, 1}, 2));
    page.tables = {std::move(versions), std::move(adoption)};
    return true;
}

bool Licences(const Database& db, Page& page, std::int64_t) {
    Table licences = Make("licences", "Licence types", {"licence", "machines", "reports", "usage"});
    if (!Read(db, licences,
              "SELECT licence, COUNT(DISTINCT machine_id), SUM(requests), SUM(usage) FROM report_days GROUP BY licence "
              "ORDER BY licence")) {
        return false;
    }
    page.charts.push_back(ChartOf("machines_by_licence", "Machines by licence type", licences, {0}, 1));
    page.tables = {std::move(licences)};
    return true;
}

bool Systems(const Database& db, Page& page, std::int64_t) {
    Table systems = Make("systems", "Operating systems", {"os", "machines"});
    Table models = Make("models", "Models", {"model", "machines"});
    if (!Read(db, systems, "SELECT os, COUNT(*) FROM machines GROUP BY os ORDER BY os") ||
        !Read(db, models, "SELECT model, COUNT(*) FROM machines GROUP BY model ORDER BY model")) {
        return false;
    }
    page.charts.push_back(ChartOf("machines_by_os", "Machines by operating system", systems, {0}, 1));
    page.charts.push_back(ChartOf("machines_by_model", "Machines by model", models, {0}, 1));
    page.tables = {std::move(systems), std::move(models)};
    return true;
}

bool Components(const Database& db, Page& page, std::int64_t) {
    Table components = Make("components", "Components", {"components", "machines", "reports", "usage"});
    if (!Read(db, components,
              "SELECT components, COUNT(DISTINCT machine_id), SUM(requests), SUM(usage) FROM report_days "
              "GROUP BY components ORDER BY components")) {
        return false;
    }
    page.charts.push_back(ChartOf("usage_by_components", "Usage by components", components, {0}, 3));
    page.tables = {std::move(components)};
    return true;
}

bool Events(const Database& db, Page& page, std::int64_t) {
    Table actions = Make("events_by_action", "Events by action", {"action", "events", "machines"});
    Table latest = Make("latest_events", "Latest events (at most 100)",
                        {"received", "machine", "product", "version", "action", "description", "licence"});
    if (!Read(db, actions,
              "SELECT action, SUM(events), COUNT(DISTINCT machine_id) FROM event_days GROUP BY action ORDER BY action") ||
        !Read(db, latest,
              "SELECT received, machine_id, product, version, "
              "action, description, licence FROM events ORDER BY received DESC, id DESC LIMIT 100")) {
        return false;
    }
    page.charts.push_back(ChartOf("events_by_action", "Events by action", actions, {0}, 1));
    page.tables = {std::move(actions), std::move(latest)};
    return true;
}

bool UiActions(const Database& db, Page& page, std::int64_t nowMs) {
    Table byId = Make("ui_by_id", "UI actions by id", {"action_id", "actions", "machines"});
    Table perDay = Make("ui_per_day", "UI actions per day, last 90 days", {"day", "actions"});
    if (!Read(db, byId,
              "SELECT action_id, SUM(actions), COUNT(DISTINCT machine_id) FROM ui_days GROUP BY action_id "
              "ORDER BY action_id") ||
        !Read(db, perDay,
              "SELECT epoch_day AS day, SUM(actions) FROM ui_days WHERE epoch_day >= ?1 GROUP BY epoch_day "
              "ORDER BY epoch_day",
              {nowMs / kMillisecondsPerDay - 89})) {
        return false;
    }
    page.charts.push_back(ChartOf("ui_by_id", "UI actions by id", byId, {0}, 1));
    page.charts.push_back(DailyChart("ui_30", "UI actions per day, last 30 days", perDay, nowMs, 30));
    page.tables = {std::move(byId), std::move(perDay)};
    return true;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& DashboardPageNames() {
    static const std::vector<std::pair<std::string, std::string>> names = {
        {"overview", "Overview"},     {"products", "Products and versions"}, {"licences", "Licence types"},
        {"systems", "Systems and models"}, {"components", "Components"},   {"events", "Events"},
        {"ui-actions", "UI actions"},
    };
    return names;
}

std::optional<Page> BuildDashboardPage(const Database& db, const std::string& name, std::int64_t nowMs) {
    using Builder = bool (*)(const Database&, Page&, std::int64_t);
    const struct {
        const char* name;
        Builder build;
    } builders[] = {{"overview", Overview},     {"products", Products}, {"licences", Licences},
                    {"systems", Systems},       {"components", Components}, {"events", Events},
                    {"ui-actions", UiActions}};
    for (const auto& builder : builders) {
        if (name != builder.name) continue;
        Page page;
        page.name = name;
        for (const auto& [pageName, title] : DashboardPageNames()) {
            if (pageName == name) page.title = title;
        }
        // One read transaction: the page's numbers come from one moment.
        std::string error;
        Database& writable = const_cast<Database&>(db);
        if (!writable.Exec("BEGIN", error)) return std::nullopt;
        const bool built = builder.build(db, page, nowMs);
        (void)writable.Exec("COMMIT", error);
        if (!built) return std::nullopt;
        return page;
    }
    return std::nullopt;
}

std::string DayText(std::int64_t day) {
    // Days to a civil date (proleptic Gregorian).
    const std::int64_t z = day + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(y), static_cast<long long>(m),
                  static_cast<long long>(d));
    return text;
}

}  // namespace qor::server
