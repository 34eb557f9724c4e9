#include "server/store/Database.h"

#include "server/store/Migrations.h"

namespace qor::server {

bool ParseDurability(const std::string& text, Durability& out) {
    if (text == "process") {
        out = Durability::Process;
        return true;
    }
    if (text == "power") {
        out = Durability::PowerLoss;
        return true;
    }
    return false;
}

Database::~Database() { sqlite3_close_v2(db_); }

std::unique_ptr<Database> Database::Open(const std::string& path, Durability durability, bool readOnly,
                                         std::string& error) {
    sqlite3* handle = nullptr;
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &handle, flags, nullptr) != SQLITE_OK) {
        error = handle != nullptr ? sqlite3_errmsg(handle) : "out of memory";
        sqlite3_close_v2(handle);
        return nullptr;
    }
    std::unique_ptr<Database> db(new Database(handle));
    sqlite3_busy_timeout(handle, 10000);
    if (readOnly) return db;
    const char* synchronous =
        durability == Durability::PowerLoss ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL";
    if (!db->Exec("PRAGMA journal_mode=WAL", error) || !db->Exec(synchronous, error) ||
        !db->Exec("PRAGMA foreign_keys=ON", error) || !ApplyMigrations(*db, error)) {
        return nullptr;
    }
    return db;
}

bool Database::Exec(const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message != nullptr ? message : "unknown database error";
    sqlite3_free(message);
    return false;
}

std::string Database::LastError() const { return sqlite3_errmsg(db_); }

Statement::Statement(const Database& db, const char* sql) {
    if (sqlite3_prepare_v2(db.Handle(), sql, -1, &statement_, nullptr) != SQLITE_OK) statement_ = nullptr;
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement& Statement::Bind(int index, std::int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
    return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::BindBlob(int index, std::string_view bytes) {
    sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::BindOptional(int index, const std::optional<std::int64_t>& value) {
    if (value)
        sqlite3_bind_int64(statement_, index, *value);
    else
        sqlite3_bind_null(statement_, index);
    return *this;
}

int Statement::Step() { return sqlite3_step(statement_); }

void Statement::Reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

int Statement::Columns() const { return sqlite3_column_count(statement_); }
std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(statement_, column); }
std::string Statement::Text(int column) const {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    const int length = sqlite3_column_bytes(statement_, column);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length))
                           : std::string();
}
bool Statement::IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
int Statement::Type(int column) const { return sqlite3_column_type(statement_, column); }
const char* Statement::Name(int column) const { return sqlite3_column_name(statement_, column); }

}  // namespace qor::server
