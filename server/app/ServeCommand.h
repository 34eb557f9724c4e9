// The three commands of qor_server.
#pragma once

#include "server/app/ServerSettings.h"

namespace qor::server {

// Runs until SIGINT or SIGTERM; SIGHUP reloads the policy file. Prints
// "listening on ADDRESS:PORT" as its first line. Returns the exit status.
int RunServe(const ServerSettings& settings);
int RunSummary(const ServerSettings& settings);
int RunExport(const ServerSettings& settings);
// Folds raw rows older than the retention into daily aggregates, as of
// --now-ms when given (a clock the caller controls), else of the clock.
int RunPrune(const ServerSettings& settings);
// Reads a secret on standard input and prints the dashboard's login file.
int RunHashSecret();

}  // namespace qor::server
