#include "server/store/GroupCommitter.h"

#include <chrono>
#include <vector>

#include "server/store/ReportStore.h"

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

void GroupCommitter::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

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
    for (;;) {
        std::vector<Job> batch;
        std::map<std::string, std::int64_t> rejections;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty() || !rejections_.empty(); });
            if (jobs_.empty() && rejections_.empty()) return;  // stopping, nothing left
            while (!jobs_.empty() && batch.size() < maxBatch_) {
                batch.push_back(std::move(jobs_.front()));
                jobs_.pop_front();
            }
            rejections.swap(rejections_);
        }
        const std::int64_t now = clock_();
        std::vector<bool> inserted(batch.size(), false);
        bool committed = store.Begin();
        if (committed) {
            for (std::size_t i = 0; i < batch.size(); ++i) inserted[i] = store.Insert(batch[i].report, now);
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
        std::lock_guard<std::mutex> lock(mutex_);
        if (committed) ++commits_;
        stored_ += storedNow;
    }
}

}  // namespace qor::server
