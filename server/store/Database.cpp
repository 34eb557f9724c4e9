#include "server/store/Database.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>

#include "server/store/Migrations.h"

namespace qor::server {

namespace {

// Type numbers of PostgreSQL's built-in types (pg_type.oid).
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kNumeric = 1700;

// "?N" becomes "$N" outside quoted text.
std::string PostgresPlaceholders(const char* sql) {
    std::string out;
    bool quoted = false;
    for (const char* p = sql; *p != 0; ++p) {
        if (*p == '\'') quoted = !quoted;
        if (!quoted && *p == '?' && p[1] >= '0' && p[1] <= '9') {
            out.push_back('$');
            continue;
        }
        out.push_back(*p);
    }
    return out;
}

}  // namespace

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

bool IsPostgresName(const std::string& name) {
    return name.rfind("postgresql://", 0) == 0 || name.rfind("postgres://", 0) == 0;
}

Database::~Database() {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    if (pg_ != nullptr) PQfinish(pg_);
}

std::unique_ptr<Database> Database::Open(const std::string& name, Durability durability, bool readOnly,
                                         std::string& error) {
    std::unique_ptr<Database> db(new Database);
    if (IsPostgresName(name)) {
        db->pg_ = PQconnectdb(name.c_str());
        if (db->pg_ == nullptr || PQstatus(db->pg_) != CONNECTION_OK) {
            // The message names the server and the reason, not the password.
            error = db->pg_ != nullptr ? PQerrorMessage(db->pg_) : "out of memory";
            while (!error.empty() && error.back() == '\n') error.pop_back();
            return nullptr;
        }
        if (readOnly) {
            if (!db->Exec("SET default_transaction_read_only = on", error)) return nullptr;
            return db;
        }
        // "process": PostgreSQL answers a commit before its WAL reaches the
        // disk; a crash of this process loses nothing committed, one of
        // PostgreSQL or of the machine may lose the last moments' commits.
        // "power": every commit waits for the disk.
        const char* synchronous = durability == Durability::PowerLoss ? "SET synchronous_commit = on"
                                                                      : "SET synchronous_commit = off";
        if (!db->Exec("SET client_min_messages = warning", error) || !db->Exec(synchronous, error) ||
            !ApplyMigrations(*db, error)) {
            return nullptr;
        }
        return db;
    }
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(name.c_str(), &db->db_, flags, nullptr) != SQLITE_OK) {
        error = db->db_ != nullptr ? sqlite3_errmsg(db->db_) : "out of memory";
        return nullptr;
    }
    sqlite3_busy_timeout(db->db_, 10000);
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
    if (pg_ != nullptr) {
        PGresult* result = PQexec(pg_, sql);
        const ExecStatusType status = PQresultStatus(result);
        const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (!ok) error = LastError();
        PQclear(result);
        return ok;
    }
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message != nullptr ? message : "unknown database error";
    sqlite3_free(message);
    return false;
}

std::string Database::LastError() const {
    if (pg_ != nullptr) {
        std::string message = PQerrorMessage(pg_);
        while (!message.empty() && message.back() == '\n') message.pop_back();
        return message;
    }
    return sqlite3_errmsg(db_);
}

std::int64_t Database::Changes() const { return pg_ != nullptr ? pgChanges_ : sqlite3_changes64(db_); }

Statement::Statement(const Database& db, const char* sql) : db_(db) {
    if (db.IsPostgres()) {
        pg_ = true;
        pgText_ = PostgresPlaceholders(sql);
        return;
    }
    if (sqlite3_prepare_v2(db.Handle(), sql, -1, &statement_, nullptr) != SQLITE_OK) statement_ = nullptr;
}

Statement::~Statement() {
    ClearResult();
    sqlite3_finalize(statement_);
}

Statement::Parameter& Statement::Slot(int index) {
    if (parameters_.size() < static_cast<std::size_t>(index)) parameters_.resize(static_cast<std::size_t>(index));
    return parameters_[static_cast<std::size_t>(index) - 1];
}

void Statement::ClearResult() {
    if (result_ != nullptr) PQclear(result_);
    result_ = nullptr;
    row_ = -1;
}

Statement& Statement::Bind(int index, std::int64_t value) {
    if (pg_) {
        Slot(index) = Parameter{true, false, std::to_string(value)};
        return *this;
    }
    sqlite3_bind_int64(statement_, index, value);
    return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
    if (pg_) {
        Slot(index) = Parameter{true, false, std::string(text)};
        return *this;
    }
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::BindBlob(int index, std::string_view bytes) {
    if (pg_) {
        Slot(index) = Parameter{true, true, std::string(bytes)};
        return *this;
    }
    sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::BindOptional(int index, const std::optional<std::int64_t>& value) {
    if (value) return Bind(index, *value);
    if (pg_) {
        Slot(index) = Parameter{};
        return *this;
    }
    sqlite3_bind_null(statement_, index);
    return *this;
}

int Statement::Step() {
    if (!pg_) return sqlite3_step(statement_);
    if (result_ == nullptr) {
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        for (const Parameter& p : parameters_) {
            values.push_back(p.set ? p.value.data() : nullptr);
            lengths.push_back(static_cast<int>(p.value.size()));
            formats.push_back(p.binary ? 1 : 0);
        }
        result_ = PQexecParams(db_.Postgres(), pgText_.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), lengths.data(), formats.data(), 0);
        const ExecStatusType status = PQresultStatus(result_);
        if (status == PGRES_COMMAND_OK) {
            db_.pgChanges_ = std::strtoll(PQcmdTuples(result_), nullptr, 10);
            return SQLITE_DONE;
        }
        if (status != PGRES_TUPLES_OK) return SQLITE_ERROR;
    }
    if (PQresultStatus(result_) != PGRES_TUPLES_OK) return SQLITE_DONE;
    ++row_;
    return row_ < PQntuples(result_) ? SQLITE_ROW : SQLITE_DONE;
}

void Statement::Reset() {
    if (pg_) {
        ClearResult();
        parameters_.clear();
        return;
    }
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

int Statement::Columns() const {
    if (pg_) return result_ != nullptr ? PQnfields(result_) : 0;
    return sqlite3_column_count(statement_);
}

std::int64_t Statement::Int(int column) const {
    if (pg_) return std::strtoll(PQgetvalue(result_, row_, column), nullptr, 10);
    return sqlite3_column_int64(statement_, column);
}

std::string Statement::Text(int column) const {
    if (pg_) {
        if (PQftype(result_, column) == kBytea) {
            std::size_t length = 0;
            unsigned char* bytes =
                PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(result_, row_, column)), &length);
            std::string out(reinterpret_cast<const char*>(bytes), bytes != nullptr ? length : 0);
            PQfreemem(bytes);
            return out;
        }
        return std::string(PQgetvalue(result_, row_, column),
                           static_cast<std::size_t>(PQgetlength(result_, row_, column)));
    }
    const unsigned char* text = sqlite3_column_text(statement_, column);
    const int length = sqlite3_column_bytes(statement_, column);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length))
                           : std::string();
}

bool Statement::IsNull(int column) const {
    if (pg_) return PQgetisnull(result_, row_, column) != 0;
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

int Statement::Type(int column) const {
    if (!pg_) return sqlite3_column_type(statement_, column);
    if (IsNull(column)) return SQLITE_NULL;
    switch (PQftype(result_, column)) {
        case kBool:
        case kInt2:
        case kInt4:
        case kInt8:
            return SQLITE_INTEGER;
        case kNumeric:
            return std::strchr(PQgetvalue(result_, row_, column), '.') == nullptr ? SQLITE_INTEGER : SQLITE_FLOAT;
        case kBytea:
            return SQLITE_BLOB;
        default:
            return SQLITE_TEXT;
    }
}

const char* Statement::Name(int column) const {
    if (pg_) return PQfname(result_, column);
    return sqlite3_column_name(statement_, column);
}

}  // namespace qor::server
