// The store: what one commit keeps, a UI batch sent twice, rejected counts,
// the schema applied once, and the committer's answers only after commits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <sstream>

#include "server/store/GroupCommitter.h"
#include "server/store/Migrations.h"
#include "server/store/ReportStore.h"
#include "server/store/TableExport.h"
#include "server/support/ScratchDatabase.h"

namespace qor::server {
namespace {

class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("qor-store-test-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        scratch_ = std::make_unique<test::ScratchDatabase>(folder_);
        ASSERT_FALSE(scratch_->Name().empty()) << scratch_->Error();
        path_ = scratch_->Name();
    }
    void TearDown() override {
        scratch_.reset();
        std::filesystem::remove_all(folder_);
    }

    std::unique_ptr<Database> Open() {
        std::string error;
        auto db = Database::Open(path_, Durability::Process, false, error);
        EXPECT_NE(db, nullptr) << error;
        return db;
    }

    static std::int64_t Count(const Database& db, const char* sql) {
        Statement query(db, sql);
        return query.Ok() && query.Step() == SQLITE_ROW ? query.Int(0) : -1;
    }

    static Report Batch() {
        Report report;
        report.kind = ReportKind::UiBatch;
        report.product = "120";
        report.version = "1";
        report.machine = "m-0";
        report.os = "Linux OS";
        report.model = "PC";
        report.uiActions = {{17, 1000}, {42, 2000}};
        return report;
    }

    std::filesystem::path folder_;
    std::unique_ptr<test::ScratchDatabase> scratch_;
    std::string path_;
};

TEST_F(StoreFixture, ABatchSentTwiceIsStoredOnceAndMachinesOnce) {
    auto db = Open();
    ReportStore store(*db);
    ASSERT_TRUE(store.Begin());
    ASSERT_TRUE(store.Insert(Batch(), 10));
    ASSERT_TRUE(store.Insert(Batch(), 20));
    Report regular = Batch();
    regular.kind = ReportKind::Regular;
    regular.usage = 3;
    regular.licence = 2;
    ASSERT_TRUE(store.Insert(regular, 30));
    ASSERT_TRUE(store.CountRejections({{"bad_digest", 2}}, 30));
    ASSERT_TRUE(store.CountRejections({{"bad_digest", 1}, {"bad_pairs", 1}}, 40));
    ASSERT_TRUE(store.Commit());
    EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM ui_actions"), 2);
    EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM machines"), 1);
    EXPECT_EQ(Count(*db, "SELECT first_seen * 100 + last_seen FROM machines"), 10 * 100 + 30);
    EXPECT_EQ(Count(*db, "SELECT usage FROM reports"), 3);
    EXPECT_EQ(Count(*db, "SELECT count FROM rejected WHERE reason = 'bad_digest'"), 3);

    std::ostringstream csv;
    std::string error;
    ASSERT_TRUE(ExportTable(*db, "ui_actions", csv, error)) << error;
    EXPECT_EQ(csv.str(),
              "machine_id,product,epoch_ms,action_id,version,received\r\n"
              "m-0,120,1000,17,1,10\r\nm-0,120,2000,42,1,10\r\n");
    EXPECT_FALSE(ExportTable(*db, "reports; DROP TABLE reports", csv, error));
}

TEST_F(StoreFixture, TheSchemaIsAppliedOnceAndKept) {
    { auto first = Open(); }
    auto again = Open();
    EXPECT_EQ(Count(*again, "SELECT COUNT(*) FROM schema_migrations"), LatestSchemaVersion());
    std::string error;
    ASSERT_TRUE(again->Exec("INSERT INTO schema_migrations VALUES (999, 0)", error));
    again.reset();
    EXPECT_EQ(Database::Open(path_, Durability::Process, false, error), nullptr);
    EXPECT_NE(error.find("newer schema"), std::string::npos);
}

TEST_F(StoreFixture, EveryAnswerFollowsItsCommit) {
    GroupCommitter committer(Open(), [] { return std::int64_t{5}; });
    committer.Start();
    std::vector<std::future<bool>> answers;
    std::vector<std::promise<bool>> promises(64);
    for (auto& promise : promises) {
        answers.push_back(promise.get_future());
        const auto id = static_cast<std::uint16_t>(answers.size());
        Report report = Batch();
        report.uiActions = {{id, 1}};
        committer.Submit(std::move(report), [this, &promise, id](bool stored) {
            // Another connection sees the report once its request is told.
            std::string error;
            auto reader = Database::Open(path_, Durability::Process, true, error);
            Statement query(*reader, "SELECT COUNT(*) FROM ui_actions WHERE action_id = ?1");
            query.Bind(1, static_cast<std::int64_t>(id));
            promise.set_value(stored && query.Step() == SQLITE_ROW && query.Int(0) == 1);
        });
    }
    for (auto& answer : answers) {
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_TRUE(answer.get());
    }
    committer.Stop();
    EXPECT_EQ(committer.Stored(), 64u);
    EXPECT_LE(committer.Commits(), 64u);
}

}  // namespace
}  // namespace qor::server
