// The anchor of the recording benchmarks: the usual way to keep a persistent
// queue that several processes share, an SQLite database in WAL mode with
// synchronous=NORMAL and one transaction per recording. It does the same work
// as a recording: a new row, one more on an equal row's count, or a UI action.
// Benchmarks only; the library never links SQLite.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qor::bench {

class SqliteQueue {
public:
    explicit SqliteQueue(const std::string& path) : path_(path) {
        Remove();
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) Fail("open");
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
        Exec("CREATE TABLE rows(license_type INTEGER, components TEXT, app_id TEXT, product_version TEXT,"
             " has_expired INTEGER, expired INTEGER, element_count INTEGER,"
             " PRIMARY KEY(license_type, components, app_id, product_version, has_expired, expired))");
        Exec("CREATE TABLE ui_actions(epoch INTEGER PRIMARY KEY, action_id INTEGER)");
        upsert_ = Prepare(
            "INSERT INTO rows VALUES(?1, ?2, '120', '2013.0.1', 0, 0, 1) ON CONFLICT DO UPDATE SET"
            " element_count = element_count + 1");
        uiInsert_ = Prepare("INSERT OR REPLACE INTO ui_actions VALUES(?1, ?2)");
        begin_ = Prepare("BEGIN IMMEDIATE");
        commit_ = Prepare("COMMIT");
    }
    ~SqliteQueue() {
        for (sqlite3_stmt* s : {upsert_, uiInsert_, begin_, commit_}) sqlite3_finalize(s);
        sqlite3_close(db_);
        Remove();
    }
    SqliteQueue(const SqliteQueue&) = delete;
    SqliteQueue& operator=(const SqliteQueue&) = delete;

    // Fills the queue in one transaction, outside the measured calls.
    void Fill(int rows, const char* componentsFormat, int actions, long long firstEpoch) {
        Exec("BEGIN");
        Exec("DELETE FROM rows");
        Exec("DELETE FROM ui_actions");
        char text[64];
        for (int i = 0; i < rows; ++i) {
            std::snprintf(text, sizeof text, componentsFormat, i);
            Step(upsert_, 1, text);
        }
        for (int i = 0; i < actions; ++i) StepUi(firstEpoch + i * 10000LL, i);
        Exec("COMMIT");
    }

    // One recording, as its own transaction: the row with these components.
    void RecordRow(const char* components) {
        Step(begin_);
        Step(upsert_, 1, components);
        Step(commit_);
    }
    void RecordUiAction(long long epoch, int actionId) {
        Step(begin_);
        StepUi(epoch, actionId);
        Step(commit_);
    }

private:
    void Remove() {
        for (const char* suffix : {"", "-wal", "-shm"}) unlink((path_ + suffix).c_str());
    }
    [[noreturn]] void Fail(const char* what) {
        std::fprintf(stderr, "sqlite %s: %s\n", what, db_ ? sqlite3_errmsg(db_) : "");
        std::abort();
    }
    void Exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
    }
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) Fail(sql);
        return s;
    }
    void Step(sqlite3_stmt* s, int licenseType = 0, const char* components = nullptr) {
        if (components != nullptr) {
            sqlite3_bind_int(s, 1, licenseType);
            sqlite3_bind_text(s, 2, components, -1, SQLITE_TRANSIENT);
        }
        if (sqlite3_step(s) != SQLITE_DONE) Fail("step");
        sqlite3_reset(s);
    }
    void StepUi(long long epoch, int actionId) {
        sqlite3_bind_int64(uiInsert_, 1, epoch);
        sqlite3_bind_int(uiInsert_, 2, actionId);
        if (sqlite3_step(uiInsert_) != SQLITE_DONE) Fail("step");
        sqlite3_reset(uiInsert_);
    }

    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* uiInsert_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
};

}  // namespace qor::bench
