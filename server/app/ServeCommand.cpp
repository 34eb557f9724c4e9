#include "server/app/ServeCommand.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "server/app/SigningTextSource.h"
#include "server/store/Summary.h"
#include "server/store/TableExport.h"

namespace qor::server {

namespace {

bool LoadPolicy(const std::string& path, SchedulePolicy& policy) {
    if (path.empty()) return true;
    std::string error;
    if (SchedulePolicy::Load(path, policy, error)) return true;
    std::fprintf(stderr, "qor_server: policy %s: %s\n", path.c_str(), error.c_str());
    return false;
}

}  // namespace

int RunServe(const ServerSettings& settings) {
    // The signals are taken by this thread alone, with sigwait: every thread
    // started below inherits the blocked set.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGHUP);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    SigningText signingText;
    std::string error;
    if (!ReadSigningText(settings.signingTextFile, kSigningTextVariable, signingText, error)) {
        std::fprintf(stderr, "qor_server: %s\n", error.c_str());
        return 2;
    }
    SchedulePolicy initial;
    if (!LoadPolicy(settings.policyPath, initial)) return 2;
    PolicySource policy(std::move(initial));

    std::unique_ptr<Database> db = Database::Open(settings.database, settings.durability, false, error);
    if (!db) {
        std::fprintf(stderr, "qor_server: database %s: %s\n", settings.database.c_str(), error.c_str());
        return 1;
    }
    GroupCommitter committer(std::move(db), &SystemMilliseconds);
    committer.Start();
    HttpFrontEnd frontEnd(settings.frontEnd, signingText, policy, committer);
    if (!frontEnd.Start(error)) {
        std::fprintf(stderr, "qor_server: %s\n", error.c_str());
        committer.Stop();
        return 1;
    }
    std::printf("listening on %s:%u\n", settings.frontEnd.address.c_str(), static_cast<unsigned>(frontEnd.Port()));
    std::fflush(stdout);

    for (;;) {
        int received = 0;
        if (sigwait(&signals, &received) != 0) continue;
        if (received == SIGHUP) {
            SchedulePolicy reloaded;
            if (!settings.policyPath.empty() && LoadPolicy(settings.policyPath, reloaded)) {
                policy.Set(std::move(reloaded));
                std::fprintf(stderr, "qor_server: policy reloaded\n");
            } else {
                std::fprintf(stderr, "qor_server: policy kept as it was\n");
            }
            continue;
        }
        break;
    }
    // New connections are refused; what is in flight is stored and answered.
    frontEnd.StopAccepting();
    committer.Stop();
    frontEnd.Stop();
    std::printf("stopped: %llu reports stored in %llu commits, %llu requests rejected\n",
                static_cast<unsigned long long>(committer.Stored()),
                static_cast<unsigned long long>(committer.Commits()),
                static_cast<unsigned long long>(frontEnd.Rejected()));
    return 0;
}

int RunSummary(const ServerSettings& settings) {
    std::string error;
    std::unique_ptr<Database> db = Database::Open(settings.database, settings.durability, true, error);
    if (!db || !PrintSummary(*db, SystemMilliseconds(), std::cout)) {
        std::fprintf(stderr, "qor_server: database %s: %s\n", settings.database.c_str(),
                     db ? db->LastError().c_str() : error.c_str());
        return 1;
    }
    return 0;
}

int RunExport(const ServerSettings& settings) {
    if (!IsExportableTable(settings.table)) {
        std::fprintf(stderr, "qor_server: no table %s to export\n", settings.table.c_str());
        return 2;
    }
    std::string error;
    std::unique_ptr<Database> db = Database::Open(settings.database, settings.durability, true, error);
    if (!db || !ExportTable(*db, settings.table, std::cout, error)) {
        std::fprintf(stderr, "qor_server: database %s: %s\n", settings.database.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace qor::server
