// The one writer of the database. Request threads hand it reports; it
// stores all that wait in one transaction, commits, and only then tells
// each request that its report is stored, so that every 200 follows a
// commit while one commit serves many requests.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "server/ingest/Report.h"
#include "server/store/Database.h"

namespace qor::server {

using Clock = std::function<std::int64_t()>;  // milliseconds since 1970, UTC

std::int64_t SystemMilliseconds();

class GroupCommitter {
public:
    // `done(true)` once the report is committed, `done(false)` when it could
    // not be stored; called on the committer's thread.
    using Done = std::function<void(bool stored)>;

    GroupCommitter(std::unique_ptr<Database> db, Clock clock, std::size_t maxBatch = 1024);
    ~GroupCommitter();
    GroupCommitter(const GroupCommitter&) = delete;
    GroupCommitter& operator=(const GroupCommitter&) = delete;

    // Before Start: fold raw rows older than `days` days into the daily
    // aggregates at start and then every hour, between two commits.
    void SetRetentionDays(unsigned days) { retentionDays_ = days; }
    void Start();
    // Stores what waits, then ends the thread.
    void Stop();

    void Submit(Report report, Done done);
    void CountRejection(const std::string& reason);

    std::uint64_t Commits() const;
    std::uint64_t Stored() const;

private:
    struct Job {
        Report report;
        Done done;
    };
    void Run();

    std::unique_ptr<Database> db_;
    Clock clock_;
    std::size_t maxBatch_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::map<std::string, std::int64_t> rejections_;
    bool stopping_ = false;
    unsigned retentionDays_ = 0;
    std::uint64_t commits_ = 0;
    std::uint64_t stored_ = 0;
    std::thread thread_;
};

}  // namespace qor::server
