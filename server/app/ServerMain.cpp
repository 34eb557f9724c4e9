// qor_server: the reporting server. See server/app/ServerSettings.h for the
// command line.
#include <cstdio>
#include <string>
#include <vector>

#include "server/app/ServeCommand.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    qor::server::ServerSettings settings;
    std::string error;
    if (!qor::server::ParseServerSettings(arguments, settings, error)) {
        std::fprintf(stderr, "qor_server: %s\n%s", error.c_str(), qor::server::ServerUsage());
        return 2;
    }
    // The parser lets through five commands and four are tested here, so the last return stands
    // for export. A command added to the parser alone would run as an export; it needs its own
    // line above that return.
    if (settings.command == "serve") return qor::server::RunServe(settings);
    if (settings.command == "summary") return qor::server::RunSummary(settings);
    if (settings.command == "prune") return qor::server::RunPrune(settings);
    if (settings.command == "hash-secret") return qor::server::RunHashSecret();
    return qor::server::RunExport(settings);
}
