/*
 * Carries out the commands of qor_server once the command line is parsed, each returning the exit
 * status: 0 for success, 1 when the work fails, 2 for a setting or input it cannot use. Serving
 * joins a policy, a committer that owns the database and a front end given both, adds a dashboard
 * when asked, then keeps the calling thread waiting for signals. Summary and export write what
 * they read to standard output, while pruning changes the database and hashing a secret opens
 * none. Diagnostics go to standard error.
 */
#include "server/app/ServeCommand.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "server/app/SigningTextSource.h"
#include "server/store/Retention.h"
#include "server/store/Summary.h"
#include "server/store/TableExport.h"

namespace qor::server {

namespace {

// Prints its own message on failure, so callers only pick what to do next. An empty path counts as
// success and leaves `policy` as the caller made it, which is how the server starts with default
// values.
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
    // Has to come before the committer and the front end start: a thread created earlier would
    // keep these signals unblocked, and a SIGTERM delivered to it would end the process without
    // the ordered stop below.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a socket whose peer has gone would otherwise raise SIGPIPE and end the whole
    // process; ignored, the write fails with EPIPE instead.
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
    // The committer takes over the connection and `db` is null from here on. The dashboard below
    // is therefore given the database's path.
    GroupCommitter committer(std::move(db), &SystemMilliseconds);
    committer.SetRetentionDays(settings.retentionDays);
    committer.Start();
    HttpFrontEnd frontEnd(settings.frontEnd, signingText, policy, committer);
    if (!frontEnd.Start(error)) {
        std::fprintf(stderr, "qor_server: %s\n", error.c_str());
        committer.Stop();
        return 1;
    }
    std::printf("listening on %s:%u\n", settings.frontEnd.address.c_str(), static_cast<unsigned>(frontEnd.Port()));
    DashboardLogin login;
    std::unique_ptr<DashboardServer> dashboard;
    if (settings.dashboard) {
        if (!DashboardLogin::Load(settings.dashboardLogin, login, error)) {
            std::fprintf(stderr, "qor_server: dashboard login %s: %s\n", settings.dashboardLogin.c_str(), error.c_str());
            frontEnd.StopAccepting();
            committer.Stop();
            return 2;
        }
        dashboard = std::make_unique<DashboardServer>(settings.dashboardSettings, settings.database, login,
                                                      &SystemMilliseconds);
        if (!dashboard->Start(error)) {
            std::fprintf(stderr, "qor_server: dashboard: %s\n", error.c_str());
            frontEnd.StopAccepting();
            committer.Stop();
            return 1;
        }
        std::printf("dashboard on %s:%u\n", settings.dashboardSettings.address.c_str(),
                    static_cast<unsigned>(dashboard->Port()));
    }
    // Standard output is fully buffered when it is a pipe or a file, so without this a parent
    // waiting for the "listening on" line would not see it while the server runs.
    std::fflush(stdout);

    for (;;) {
        int received = 0;
        if (sigwait(&signals, &received) != 0) continue;
        if (received == SIGHUP) {
            SchedulePolicy reloaded;
            // Loads into a fresh policy, so a bad file leaves the one in use untouched. The path
            // is tested first because LoadPolicy accepts an empty one, which would install the
            // defaults and report a reload.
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
    if (dashboard) dashboard->Stop();
    frontEnd.StopAccepting();
    // Stopped before the front end, so that pending reports are stored while it can still send
    // their answers.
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
    // PrintSummary has no error text of its own, so its failure is read from the database; `error`
    // is used only when opening failed.
    if (!db || !PrintSummary(*db, SystemMilliseconds(), std::cout)) {
        std::fprintf(stderr, "qor_server: database %s: %s\n", settings.database.c_str(),
                     db ? db->LastError().c_str() : error.c_str());
        return 1;
    }
    return 0;
}

int RunExport(const ServerSettings& settings) {
    // Checked before the database is opened, so a wrong name gives status 2 and leaves the file
    // alone.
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

namespace qor::server {

int RunPrune(const ServerSettings& settings) {
    std::string error;
    std::unique_ptr<Database> db = Database::Open(settings.database, settings.durability, false, error);
    PruneCounts counts;
    // Zero is a time the caller may give; only a negative value, the default, selects the clock.
    const std::int64_t now = settings.nowMs >= 0 ? settings.nowMs : SystemMilliseconds();
    if (!db || !PruneBefore(*db, RetentionCutoff(now, settings.retentionDays), counts, error)) {
        std::fprintf(stderr, "qor_server: database %s: %s\n", settings.database.c_str(), error.c_str());
        return 1;
    }
    std::printf("folded into daily aggregates: %lld reports, %lld events, %lld UI actions\n",
                static_cast<long long>(counts.reports), static_cast<long long>(counts.events),
                static_cast<long long>(counts.uiActions));
    return 0;
}

int RunHashSecret() {
    std::string secret;
    // getline drops the line's newline, so it does not become part of the hashed secret. Only the
    // first line is read.
    if (!std::getline(std::cin, secret) || secret.empty()) {
        std::fprintf(stderr, "qor_server: give the password or token on standard input\n");
        return 2;
    }
    const std::string text = DashboardLogin::HashSecret(secret);
    secret.assign(secret.size(), '\0');
    if (text.empty()) return 1;
    std::fputs(text.c_str(), stdout);
    return 0;
}

}  // namespace qor::server
