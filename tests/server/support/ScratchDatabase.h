// A database of its own for one test: a SQLite file in the test's folder,
// or, when QOR_TEST_DATABASE names a PostgreSQL database (with-postgres.sh
// sets it), a new database in that cluster, dropped at the end.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "server/store/Database.h"

namespace qor::server::test {

class ScratchDatabase {
public:
    explicit ScratchDatabase(const std::filesystem::path& folder) {
        const char* cluster = std::getenv("QOR_TEST_DATABASE");
        if (cluster == nullptr || *cluster == 0) {
            name_ = (folder / "reports.sqlite").string();
            return;
        }
        static std::atomic<int> serial{0};
        admin_ = cluster;
        database_ = "g" + std::to_string(getpid()) + "_" + std::to_string(++serial);
        std::string error;
        auto admin = Database::Open(admin_, Durability::Process, true, error);
        // Opened without the schema (read only), then allowed to make one.
        if (!admin || !admin->Exec("SET default_transaction_read_only = off", error) ||
            !admin->Exec(("CREATE DATABASE " + database_).c_str(), error)) {
            error_ = "cannot make the scratch database: " + error;
            return;
        }
        name_ = admin_;
        name_.replace(name_.find("/qor?"), 5, "/" + database_ + "?");
    }
    ~ScratchDatabase() {
        if (database_.empty()) return;
        std::string error;
        auto admin = Database::Open(admin_, Durability::Process, true, error);
        if (admin && admin->Exec("SET default_transaction_read_only = off", error)) {
            (void)admin->Exec(("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)").c_str(), error);
        }
    }
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    // What Database::Open takes; empty when the database could not be made.
    const std::string& Name() const { return name_; }
    const std::string& Error() const { return error_; }

private:
    std::string admin_;
    std::string database_;
    std::string name_;
    std::string error_;
};

}  // namespace qor::server::test
