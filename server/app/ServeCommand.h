// The three commands of qor_server.
#pragma once

#include "server/app/ServerSettings.h"

namespace qor::server {

// Runs until SIGINT or SIGTERM; SIGHUP reloads the policy file. Prints
// "listening on ADDRESS:PORT" as its first line. Returns the exit status.
int RunServe(const ServerSettings& settings);
int RunSummary(const ServerSettings& settings);
int RunExport(const ServerSettings& settings);

}  // namespace qor::server
