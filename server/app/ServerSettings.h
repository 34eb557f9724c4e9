// The command line of qor_server:
//
//   qor_server serve   [--address A] [--port N] [--database FILE] [--policy FILE]
//                      [--signing-text-file FILE] [--durability process|power]
//                      [--connections N] [--threads N] [--idle-seconds N]
//                      [--request-ms N] [--quiet]
//   qor_server summary [--database FILE]
//   qor_server export  --table NAME [--database FILE]
//
// The signing text comes from --signing-text-file, else from the
// environment variable QOR_SERVER_SIGNING_TEXT; it is never printed.
#pragma once

#include <string>
#include <vector>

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
};

// False with `error` set on a bad command line.
bool ParseServerSettings(const std::vector<std::string>& arguments, ServerSettings& out, std::string& error);

const char* ServerUsage();

}  // namespace qor::server
