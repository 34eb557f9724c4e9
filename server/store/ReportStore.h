// Writes decoded reports into the database: one row per regular report or
// event, one per UI action (a batch sent again after a lost answer adds
// nothing), the sender's machine, and the rejected requests by day and
// reason.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "server/ingest/Report.h"
#include "server/store/Database.h"

namespace qor::server {

class ReportStore {
public:
    explicit ReportStore(Database& db);

    bool Begin();
    bool Commit();
    void Rollback();
    // One report, inside its own savepoint: a failure undoes only it.
    bool Insert(const Report& report, std::int64_t receivedMs);
    bool CountRejections(const std::map<std::string, std::int64_t>& counts, std::int64_t nowMs);
    std::string LastError() const { return db_.LastError(); }

private:
    bool InsertUnguarded(const Report& report, std::int64_t receivedMs);

    Database& db_;
    Statement machine_;
    Statement report_;
    Statement event_;
    Statement uiAction_;
    Statement rejected_;
};

}  // namespace qor::server
