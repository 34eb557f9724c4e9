// The store's database: a SQLite file in WAL mode, or PostgreSQL through
// libpq when the name is a connection string ("postgresql://..." or
// "postgres://..."), so that several server processes can share one. Both
// speak through the same statements; every value reaches SQL through a
// bound parameter (?1, ?2, ... in the statement text, for both engines).
// Results use SQLite's codes (SQLITE_ROW, SQLITE_DONE, SQLITE_INTEGER...)
// for both.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace qor::server {

// What a commit survives: a crash of the server process (the WAL is
// synced at checkpoints), or also a power loss (synced at every commit).
// PostgreSQL commits synchronously either way.
enum class Durability { Process, PowerLoss };

bool ParseDurability(const std::string& text, Durability& out);

// True for a PostgreSQL connection string.
bool IsPostgresName(const std::string& name);

class Database {
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating when `readOnly` is false) and brings the schema up to
    // date. Null with `error` set on failure.
    static std::unique_ptr<Database> Open(const std::string& name, Durability durability, bool readOnly,
                                          std::string& error);

    bool IsPostgres() const { return pg_ != nullptr; }
    sqlite3* Handle() const { return db_; }
    pg_conn* Postgres() const { return pg_; }
    bool Exec(const char* sql, std::string& error);
    std::string LastError() const;
    // Rows changed by the last statement.
    std::int64_t Changes() const;
    // The statement that starts a write transaction.
    const char* BeginWrite() const { return IsPostgres() ? "BEGIN" : "BEGIN IMMEDIATE"; }

private:
    friend class Statement;
    Database() = default;
    sqlite3* db_ = nullptr;
    pg_conn* pg_ = nullptr;
    mutable std::int64_t pgChanges_ = 0;
};

class Statement {
public:
    Statement(const Database& db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return statement_ != nullptr || pg_; }
    Statement& Bind(int index, std::int64_t value);
    Statement& Bind(int index, std::string_view text);
    Statement& BindBlob(int index, std::string_view bytes);
    Statement& BindOptional(int index, const std::optional<std::int64_t>& value);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    // Ready to run again, with no values bound.
    void Reset();

    int Columns() const;
    std::int64_t Int(int column) const;
    std::string Text(int column) const;  // a blob's bytes as they are
    bool IsNull(int column) const;
    int Type(int column) const;
    const char* Name(int column) const;

private:
    struct Parameter {
        bool set = false;
        bool binary = false;
        std::string value;
    };
    Parameter& Slot(int index);
    void ClearResult();

    const Database& db_;
    sqlite3_stmt* statement_ = nullptr;
    // PostgreSQL: the text with $N, the values, the result and the row.
    bool pg_ = false;
    std::string pgText_;
    std::vector<Parameter> parameters_;
    pg_result* result_ = nullptr;
    int row_ = -1;
};

}  // namespace qor::server
