// The dashboard's pages over a store filled at times the test chooses:
// pruning with a clock the test controls keeps every page's numbers, the
// aggregates hold the pruned rows' sums, texts from hosts are escaped, and
// the login takes only its secret.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "server/dashboard/DashboardLogin.h"
#include "server/dashboard/DashboardPages.h"
#include "server/dashboard/PageRender.h"
#include "server/store/ReportStore.h"
#include "server/store/Retention.h"
#include "server/support/ScratchDatabase.h"

namespace qor::server {
namespace {

constexpr std::int64_t kDay = 86400000;
// 2027-01-02 12:00 UTC, the test's "now".
constexpr std::int64_t kNow = 20820 * kDay + kDay / 2;

class DashboardFixture : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("qor-dashboard-test-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        scratch_ = std::make_unique<test::ScratchDatabase>(folder_);
        ASSERT_FALSE(scratch_->Name().empty()) << scratch_->Error();
        std::string error;
        db_ = Database::Open(scratch_->Name(), Durability::Process, false, error);
        ASSERT_NE(db_, nullptr) << error;
    }
    void TearDown() override {
        db_.reset();
        scratch_.reset();
        std::filesystem::remove_all(folder_);
    }

    static Report Make(ReportKind kind, const std::string& machine, const std::string& version) {
        Report report;
        report.kind = kind;
        report.product = "120";
        report.version = version;
        report.machine = machine;
        report.os = "Linux OS 6.1";
        report.model = "PC";
        return report;
    }

    // Forty days of traffic from three machines, some days twice.
    void Fill() {
        ReportStore store(*db_);
        ASSERT_TRUE(store.Begin());
        for (int day = 0; day < 40; ++day) {
            const std::int64_t at = kNow - day * kDay;
            for (int m = 0; m < 3; ++m) {
                if ((day + m) % 4 == 0) continue;
                const std::string machine = "m" + std::to_string(m) + "-0";
                Report regular = Make(ReportKind::Regular, machine, day < 20 ? "2.0" : "1.0");
                regular.licence = m;
                regular.components = m == 2 ? "<b>core</b>" : "core";
                regular.usage = day + m;
                ASSERT_TRUE(store.Insert(regular, at));
                ASSERT_TRUE(store.Insert(regular, at + 1000));
                Report event = Make(ReportKind::Event, machine, "2.0");
                event.action = 3 + m;
                event.description = "saved <script>x</script>";
                ASSERT_TRUE(store.Insert(event, at));
                Report batch = Make(ReportKind::UiBatch, machine, "2.0");
                batch.uiActions = {{static_cast<std::uint16_t>(17 + m), at - 5000},
                                   {42, at - 4000}};
                ASSERT_TRUE(store.Insert(batch, at));
            }
        }
        ASSERT_TRUE(store.Commit());
    }

    std::string Json(const std::string& page) {
        const auto built = BuildDashboardPage(*db_, page, kNow);
        EXPECT_TRUE(built.has_value()) << page;
        return built ? RenderJson(*built) : std::string();
    }

    std::int64_t Number(const char* sql) {
        Statement query(*db_, sql);
        return query.Ok() && query.Step() == SQLITE_ROW ? query.Int(0) : -1;
    }

    std::filesystem::path folder_;
    std::unique_ptr<test::ScratchDatabase> scratch_;
    std::unique_ptr<Database> db_;
};

TEST_F(DashboardFixture, PruningKeepsEveryPagesNumbers) {
    Fill();
    std::map<std::string, std::string> before;
    for (const auto& [name, title] : DashboardPageNames()) {
        if (name != "events") before[name] = Json(name);  // its latest-events list shows raw rows only
    }
    const std::int64_t reports = Number("SELECT COUNT(*) FROM reports WHERE received < 1797984000000");
    const std::int64_t usage = Number("SELECT SUM(usage) FROM reports WHERE received < 1797984000000");
    const std::int64_t events = Number("SELECT COUNT(*) FROM events WHERE received < 1797984000000");
    const std::int64_t actions = Number("SELECT COUNT(*) FROM ui_actions WHERE received < 1797984000000");
    ASSERT_GT(reports, 0);

    PruneCounts counts;
    std::string error;
    ASSERT_EQ(RetentionCutoff(kNow, 10), 20810 * kDay);
    ASSERT_TRUE(PruneBefore(*db_, RetentionCutoff(kNow, 10), counts, error)) << error;
    EXPECT_EQ(counts.reports, reports);
    EXPECT_EQ(counts.events, events);
    EXPECT_EQ(counts.uiActions, actions);
    EXPECT_EQ(Number("SELECT COUNT(*) FROM reports WHERE received < 1797984000000"), 0);
    EXPECT_EQ(Number("SELECT SUM(requests) FROM daily_reports"), reports);
    EXPECT_EQ(Number("SELECT SUM(usage) FROM daily_reports"), usage);
    EXPECT_EQ(Number("SELECT SUM(events) FROM daily_events"), events);
    EXPECT_EQ(Number("SELECT SUM(actions) FROM daily_ui_actions"), actions);
    // Two reports a day per machine became one aggregate row.
    EXPECT_EQ(Number("SELECT COUNT(*) FROM daily_reports") * 2, reports);

    for (const auto& [name, json] : before) EXPECT_EQ(Json(name), json) << name;

    // A second run a day later folds one more day, and still changes nothing shown.
    ASSERT_TRUE(PruneBefore(*db_, RetentionCutoff(kNow + kDay, 10), counts, error)) << error;
    EXPECT_GT(counts.reports, 0);
    for (const auto& [name, json] : before) EXPECT_EQ(Json(name), json) << name;
}

TEST_F(DashboardFixture, ThePagesShowTheStoresNumbersAndEscapeHostTexts) {
    Fill();
    const auto overview = BuildDashboardPage(*db_, "overview", kNow);
    ASSERT_TRUE(overview);
    std::map<std::string, std::int64_t> figures(overview->figures.begin(), overview->figures.end());
    EXPECT_EQ(figures["installations"], 3);
    EXPECT_EQ(figures["reports"], Number("SELECT COUNT(*) FROM reports"));
    EXPECT_EQ(figures["usage"], Number("SELECT SUM(usage) FROM reports"));
    EXPECT_EQ(figures["events"], Number("SELECT COUNT(*) FROM events"));
    EXPECT_EQ(figures["ui_actions"], Number("SELECT COUNT(*) FROM ui_actions"));
    EXPECT_EQ(figures["active_30_days"], 3);
    ASSERT_EQ(overview->charts[0].bars.size(), 30u);
    EXPECT_EQ(overview->charts[0].bars.back().first, "2027-01-02");

    const auto events = BuildDashboardPage(*db_, "events", kNow);
    ASSERT_TRUE(events);
    const std::string html = RenderHtml(*events);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_NE(html.find("saved &lt;script&gt;x&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(RenderHtml(*BuildDashboardPage(*db_, "components", kNow)).find("&lt;b&gt;core&lt;/b&gt;"),
              std::string::npos);
    EXPECT_NE(RenderCsv(*events).find("# latest_events\r\n"), std::string::npos);
    EXPECT_FALSE(BuildDashboardPage(*db_, "no-such-page", kNow).has_value());
}

TEST(ServerDashboardLogin, TakesOnlyItsSecret) {
    DashboardLogin login;
    std::string error;
    ASSERT_TRUE(DashboardLogin::Parse(DashboardLogin::HashSecret("correct horse", 10000), login, error)) << error;
    EXPECT_TRUE(login.Verify("correct horse"));
    EXPECT_FALSE(login.Verify("correct hors"));
    EXPECT_FALSE(login.Verify(""));
    const std::string session = login.OpenSession();
    EXPECT_EQ(session.size(), 64u);
    EXPECT_TRUE(login.SessionIsOpen(session));
    EXPECT_FALSE(login.SessionIsOpen(session.substr(1)));
    login.CloseSession(session);
    EXPECT_FALSE(login.SessionIsOpen(session));
    DashboardLogin other;
    for (const char* file : {"{}", R"({"pbkdf2_sha256": "100$00$00"})", R"({"pbkdf2_sha256": "plain"})"}) {
        EXPECT_FALSE(DashboardLogin::Parse(file, other, error)) << file;
    }
}

}  // namespace
}  // namespace qor::server
