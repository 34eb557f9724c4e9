// The dashboard's own listener (127.0.0.1 unless told otherwise):
//   /login            a form for the secret; POST checks it; GET with
//                     ?token=SECRET[&next=/dashboard/PAGE] does the same for
//                     a link
//   /logout           ends the session
//   /dashboard/PAGE   HTML; PAGE.json and PAGE.csv the same numbers
// Every page needs a session. Answers carry a content security policy that
// allows nothing from elsewhere and no script.
#pragma once

#include <microhttpd.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "server/dashboard/DashboardLogin.h"
#include "server/store/Database.h"
#include "server/store/GroupCommitter.h"

namespace qor::server {

struct DashboardSettings {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;
};

class DashboardServer {
public:
    DashboardServer(DashboardSettings settings, std::string databasePath, DashboardLogin& login, Clock clock);
    ~DashboardServer();
    DashboardServer(const DashboardServer&) = delete;
    DashboardServer& operator=(const DashboardServer&) = delete;

    bool Start(std::string& error);
    std::uint16_t Port() const { return port_; }
    void Stop();

    struct Request;

private:
    static MHD_Result OnRequest(void* self, MHD_Connection* connection, const char* url, const char* method,
                                const char* version, const char* uploadData, std::size_t* uploadSize,
                                void** requestContext);
    static void OnCompleted(void* self, MHD_Connection* connection, void** requestContext,
                            MHD_RequestTerminationCode code);
    MHD_Result Serve(MHD_Connection* connection, const std::string& url, const std::string& method,
                     const std::string& body);
    MHD_Result Login(MHD_Connection* connection, const std::string& secret, const std::string& next);
    MHD_Result Page(MHD_Connection* connection, const std::string& name);

    DashboardSettings settings_;
    std::string databasePath_;
    DashboardLogin& login_;
    Clock clock_;
    std::unique_ptr<Database> db_;  // read only; used by the listener's one thread
    std::mutex loginMutex_;         // one secret check at a time
    MHD_Daemon* daemon_ = nullptr;
    std::uint16_t port_ = 0;
};

}  // namespace qor::server
