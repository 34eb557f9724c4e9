// A SQLite database file in WAL mode, and its prepared statements. Every
// value reaches SQL through a bound parameter.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qor::server {

// What a commit survives: a crash of the server process (the WAL is
// synced at checkpoints), or also a power loss (synced at every commit).
enum class Durability { Process, PowerLoss };

bool ParseDurability(const std::string& text, Durability& out);

class Database {
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating when `readOnly` is false) and brings the schema up to
    // date. Null with `error` set on failure.
    static std::unique_ptr<Database> Open(const std::string& path, Durability durability, bool readOnly,
                                          std::string& error);

    sqlite3* Handle() const { return db_; }
    bool Exec(const char* sql, std::string& error);
    std::string LastError() const;

private:
    explicit Database(sqlite3* db) : db_(db) {}
    sqlite3* db_;
};

class Statement {
public:
    Statement(const Database& db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return statement_ != nullptr; }
    Statement& Bind(int index, std::int64_t value);
    Statement& Bind(int index, std::string_view text);
    Statement& BindBlob(int index, std::string_view bytes);
    Statement& BindOptional(int index, const std::optional<std::int64_t>& value);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    void Reset();

    int Columns() const;
    std::int64_t Int(int column) const;
    std::string Text(int column) const;
    bool IsNull(int column) const;
    int Type(int column) const;
    const char* Name(int column) const;

private:
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace qor::server
