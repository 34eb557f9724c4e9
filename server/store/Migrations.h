// The schema, as numbered migrations. A database records the highest one it
// has; opening it applies the rest, each in its own transaction.
#pragma once

#include <string>

namespace qor::server {

class Database;

int LatestSchemaVersion();
bool ApplyMigrations(Database& db, std::string& error);

}  // namespace qor::server
