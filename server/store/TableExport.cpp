#include "server/store/TableExport.h"

#include <array>

namespace qor::server {

namespace {

// Table names cannot be bound as parameters: the statement text comes from
// this fixed list only, never from the caller's text.
struct Exportable {
    const char* name;
    const char* sql;
};
constexpr std::array<Exportable, 9> kTables = {{
    {"machines", "SELECT * FROM machines ORDER BY machine_id"},
    {"reports", "SELECT * FROM reports ORDER BY id"},
    {"events", "SELECT * FROM events ORDER BY id"},
    {"ui_actions", "SELECT * FROM ui_actions ORDER BY machine_id, product, epoch_ms, action_id"},
    {"rejected", "SELECT * FROM rejected ORDER BY day, reason"},
    {"schema_migrations", "SELECT * FROM schema_migrations ORDER BY version"},
    {"daily_reports", "SELECT * FROM daily_reports ORDER BY day, machine_id, product, version, components"},
    {"daily_events", "SELECT * FROM daily_events ORDER BY day, machine_id, product, version, action"},
    {"daily_ui_actions", "SELECT * FROM daily_ui_actions ORDER BY day, machine_id, product, action_id"},
}};

void WriteField(const std::string& text, std::ostream& out) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        out << text;
        return;
    }
    out << '"';
    for (const char c : text) {
        if (c == '"') out << '"';
        out << c;
    }
    out << '"';
}

std::string Hex(const Statement& query, int column) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::string bytes = query.Text(column);
    std::string hex;
    for (const char c : bytes) {
        hex.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
        hex.push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
    }
    return hex;
}

}  // namespace

bool IsExportableTable(const std::string& table) {
    for (const Exportable& entry : kTables) {
        if (table == entry.name) return true;
    }
    return false;
}

bool ExportTable(const Database& db, const std::string& table, std::ostream& out, std::string& error) {
    const char* sql = nullptr;
    for (const Exportable& entry : kTables) {
        if (table == entry.name) sql = entry.sql;
    }
    if (sql == nullptr) {
        error = "no such table";
        return false;
    }
    Statement query(db, sql);
    if (!query.Ok()) {
        error = db.LastError();
        return false;
    }
    // The first step runs the statement: only then does PostgreSQL know its
    // columns.
    int r = query.Step();
    if (r != SQLITE_ROW && r != SQLITE_DONE) {
        error = db.LastError();
        return false;
    }
    for (int c = 0; c < query.Columns(); ++c) {
        if (c != 0) out << ',';
        WriteField(query.Name(c), out);
    }
    out << "\r\n";
    for (; r == SQLITE_ROW; r = query.Step()) {
        for (int c = 0; c < query.Columns(); ++c) {
            if (c != 0) out << ',';
            if (query.Type(c) == SQLITE_BLOB)
                out << Hex(query, c);
            else if (!query.IsNull(c))
                WriteField(query.Text(c), out);
        }
        out << "\r\n";
    }
    if (r != SQLITE_DONE) {
        error = db.LastError();
        return false;
    }
    return true;
}

}  // namespace qor::server
