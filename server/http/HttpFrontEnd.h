// The server's HTTP side on libmicrohttpd: GET and POST of the library's
// reports over HTTP/1.0 and 1.1, direct or in proxy form. A valid report is
// handed to the group committer and its connection suspended until the
// commit; the answer carries the schedule. Limits: connections at once,
// bytes of request line and headers, body size and the bytes of all bodies
// in flight, idle time and total time per connection.
#pragma once

#include <microhttpd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "server/http/ConnectionWatchdog.h"
#include "server/ingest/RequestDecoder.h"
#include "server/policy/SchedulePolicy.h"
#include "server/store/GroupCommitter.h"

namespace qor::server {

struct FrontEndSettings {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;  // 0: the system chooses
    unsigned connectionLimit = 2048;
    unsigned threads = 4;
    unsigned idleSeconds = 10;
    unsigned requestMilliseconds = 30000;
    std::size_t headerBytes = 32768;  // request line and headers of one connection
    std::size_t bodyBudgetBytes = 64u << 20;
    bool logStored = true;  // one line per stored report on standard output
};

class HttpFrontEnd {
public:
    HttpFrontEnd(FrontEndSettings settings, const SigningText& signingText, const PolicySource& policy,
                 GroupCommitter& committer);
    ~HttpFrontEnd();
    HttpFrontEnd(const HttpFrontEnd&) = delete;
    HttpFrontEnd& operator=(const HttpFrontEnd&) = delete;

    bool Start(std::string& error);
    std::uint16_t Port() const { return port_; }
    // Takes no new connections; those open still finish.
    void StopAccepting();
    // Ends every connection. The committer must have answered every
    // suspended one first (stop it before).
    void Stop();

    std::uint64_t Rejected() const { return rejected_.load(); }

    struct Request;

private:
    static void* OnUri(void* self, const char* uri, MHD_Connection* connection);
    static MHD_Result OnRequest(void* self, MHD_Connection* connection, const char* url, const char* method,
                                const char* version, const char* uploadData, std::size_t* uploadSize,
                                void** requestContext);
    static void OnCompleted(void* self, MHD_Connection* connection, void** requestContext,
                            MHD_RequestTerminationCode code);
    static void OnConnection(void* self, MHD_Connection* connection, void** socketContext,
                             MHD_ConnectionNotificationCode code);
    static void OnExpired(void* self);

    MHD_Result Handle(MHD_Connection* connection, Request& request, const char* method, const char* uploadData,
                      std::size_t* uploadSize);
    MHD_Result Reject(MHD_Connection* connection, Request& request, Rejection rejection, const std::string& detail);
    void Submit(MHD_Connection* connection, Request& request, DecodeResult decoded);
    // One readable line: kind and pairs, never the signed text.
    static std::string Describe(const Report& report);

    FrontEndSettings settings_;
    const SigningText& signingText_;
    const PolicySource& policy_;
    GroupCommitter& committer_;
    ConnectionWatchdog watchdog_;
    MHD_Daemon* daemon_ = nullptr;
    std::uint16_t port_ = 0;
    std::atomic<std::size_t> bodyBytes_{0};
    std::atomic<std::uint64_t> rejected_{0};
    std::mutex logMutex_;
};

}  // namespace qor::server
