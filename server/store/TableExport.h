// A table of the database as CSV (RFC 4180), with a header line. Blobs are
// written in hexadecimal.
#pragma once

#include <ostream>
#include <string>

#include "server/store/Database.h"

namespace qor::server {

// The tables that can be exported; any other name is refused.
bool IsExportableTable(const std::string& table);
bool ExportTable(const Database& db, const std::string& table, std::ostream& out, std::string& error);

}  // namespace qor::server
