// The command line of qor_server:
//
//   qor_server serve   [--address A] [--port N] [--database FILE] [--policy FILE]
//                      [--signing-text-file FILE] [--durability process|power]
//                      [--connections N] [--threads N] [--idle-seconds N]
//                      [--request-ms N] [--quiet] [--retention-days N]
//                      [--dashboard-port N --dashboard-login FILE [--dashboard-address A]]
//   qor_server summary [--database FILE]
//   qor_server export  --table NAME [--database FILE]
//   qor_server prune   --retention-days N [--now-ms MS] [--database FILE]
//   qor_server hash-secret      (reads a password or token on its input,
//                                prints the dashboard's login file)
//
// The signing text comes from --signing-text-file, else from the
// environment variable QOR_SERVER_SIGNING_TEXT; it is never printed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/dashboard/DashboardServer.h"
#include "server/http/HttpFrontEnd.h"
#include "server/store/Database.h"

namespace qor::server {

inline constexpr const char* kSigningTextVariable = "QOR_SERVER_SIGNING_TEXT";

struct ServerSettings {
    std::string command;
    std::string database = "qor-reports.sqlite";
    std::string policyPath;
    std::string signingTextFile;
    std::string table;
    Durability durability = Durability::Process;
    FrontEndSettings frontEnd;
    unsigned retentionDays = 0;        // 0: raw rows are kept
    std::int64_t nowMs = -1;           // prune: the time taken as now; -1 the clock
    bool dashboard = false;
    DashboardSettings dashboardSettings;
    std::string dashboardLogin;
};

// False with `error` set on a bad command line.
bool ParseServerSettings(const std::vector<std::string>& arguments, ServerSettings& out, std::string& error);

const char* ServerUsage();

}  // namespace qor::server
