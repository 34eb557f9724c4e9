/*
 * Runs one background thread that drains a queue of reports into the database, one batch per
 * transaction. Submit and CountRejection touch only the queue and the tally, under mutex_, and
 * wake the thread. Run takes both out under the lock, then writes and calls back with the lock
 * released, so callers don't wait on the disk. The same thread prunes old rows, so pruning falls
 * between batches.
 */
#include "server/store/GroupCommitter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "server/store/ReportStore.h"
#include "server/store/Retention.h"

namespace qor::server {

std::int64_t SystemMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

GroupCommitter::GroupCommitter(std::unique_ptr<Database> db, Clock clock, std::size_t maxBatch)
    : db_(std::move(db)), clock_(std::move(clock)), maxBatch_(maxBatch) {}

GroupCommitter::~GroupCommitter() { Stop(); }

void GroupCommitter::Start() { thread_ = std::thread([this] { Run(); }); }

// Setting the flag under the mutex keeps Run from missing the wake-up between testing its
// condition and falling asleep. The joinable check lets a second call, such as the destructor's,
// pass. A callback on the committer's thread must not call this, as the thread would join itself.
void GroupCommitter::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// Once Stop has begun, the refusal runs on the caller's own thread, after the lock is released, so
// the callback may call this class again.
void GroupCommitter::Submit(Report report, Done done) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stopping_) {
            jobs_.push_back(Job{std::move(report), std::move(done)});
            wake_.notify_one();
            return;
        }
    }
    done(false);
}

void GroupCommitter::CountRejection(const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++rejections_[reason];
    }
    wake_.notify_one();
}

std::uint64_t GroupCommitter::Commits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commits_;
}

std::uint64_t GroupCommitter::Stored() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stored_;
}

void GroupCommitter::Run() {
    ReportStore store(*db_);
    auto nextPrune = std::chrono::steady_clock::now();
    for (;;) {
        if (retentionDays_ != 0 && std::chrono::steady_clock::now() >= nextPrune) {
            PruneCounts counts;
            std::string error;
            if (PruneBefore(*db_, RetentionCutoff(clock_(), retentionDays_), counts, error)) {
                if (counts.reports + counts.events + counts.uiActions != 0) {
                    std::fprintf(stderr, "retention: folded %lld reports, %lld events, %lld UI actions\n",
                                 static_cast<long long>(counts.reports), static_cast<long long>(counts.events),
                                 static_cast<long long>(counts.uiActions));
                }
            } else {
                std::fprintf(stderr, "retention: %s\n", error.c_str());
            }
            // Set after a failed prune too, so the next try comes an hour later and not at once.
            nextPrune = std::chrono::steady_clock::now() + std::chrono::hours(1);
        }
        std::vector<Job> batch;
        std::map<std::string, std::int64_t> rejections;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const auto ready = [this] { return stopping_ || !jobs_.empty() || !rejections_.empty(); };
            if (retentionDays_ != 0) {
                // False means the time ran out with no work, so the loop goes round to prune.
                if (!wake_.wait_until(lock, nextPrune, ready)) continue;
            } else {
                wake_.wait(lock, ready);
            }
            if (jobs_.empty() && rejections_.empty()) return;  // stopping, nothing left
            // With the default limit, 2500 waiting jobs go as 1024, 1024 and 452, even while
            // stopping, since the return above needs an empty queue.
            while (!jobs_.empty() && batch.size() < maxBatch_) {
                batch.push_back(std::move(jobs_.front()));
                jobs_.pop_front();
            }
            rejections.swap(rejections_);
        }
        const std::int64_t now = clock_();
        std::vector<bool> inserted(batch.size(), false);
        // In machine order, so that two processes sharing one PostgreSQL
        // database lock the machines' rows in the same order.
        std::vector<std::size_t> order(batch.size());
        // Indices are sorted, not jobs, so inserted[i] still belongs to batch[i]. The stable sort
        // keeps one machine's reports in arrival order, so the latest sets the machine's row.
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&batch](std::size_t a, std::size_t b) {
            return batch[a].report.machine < batch[b].report.machine;
        });
        bool committed = store.Begin();
        if (committed) {
            for (const std::size_t i : order) inserted[i] = store.Insert(batch[i].report, now);
            (void)store.CountRejections(rejections, now);
            committed = store.Commit();
            if (!committed) store.Rollback();
        }
        std::uint64_t storedNow = 0;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const bool stored = committed && inserted[i];
            if (stored) ++storedNow;
            batch[i].done(stored);
        }
        // The totals change after the callbacks, so a caller just told of success may still read
        // the old Stored().
        std::lock_guard<std::mutex> lock(mutex_);
        if (committed) ++commits_;
        stored_ += storedNow;
    }
}

}  // namespace qor::server
