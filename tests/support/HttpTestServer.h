// An HTTP server for tests, running in the test's own process on an
// ephemeral port of the process's own loopback address. It records every request exactly as it arrived
// and answers from a script, one answer per request in order. Each
// connection carries one request and is closed after the answer, except
// after a 407, when it stays open for the client's retry.
//
// It also serves as a forward proxy: a request whose target is an absolute
// URI ("GET http://host/path HTTP/1.0") is answered from the same script,
// and the server can demand proxy credentials first.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/TestSocket.h"

namespace qor::test {

struct RecordedRequest {
    std::string requestLine;                                   // without the line end
    std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent
    std::string body;                                          // Content-Length bytes

    std::string Method() const;
    // The request target as sent: a path, or an absolute URI in proxy form.
    std::string Target() const;
    std::string Version() const;
    bool IsProxyForm() const { return Target().rfind("http://", 0) == 0; }
    // The first header of that name (case-insensitive); null when absent.
    const std::string* Header(const std::string& name) const;
};

struct ScriptedAnswer {
    int status = 200;
    std::string body;
    // Waits this long before answering.
    std::uint32_t delayMilliseconds = 0;
    // Never answers; the connection stays open until the server stops.
    bool stall = false;
    // Closes the connection without sending anything.
    bool closeWithoutAnswer = false;
    // Sends the status line and then the body again and again, without a
    // length, until the client goes away or the server stops.
    bool endless = false;
    // Sent as a Location header when not empty, for a redirect.
    std::string location;
    // More header lines, each ending in "\r\n".
    std::string extraHeaders;

    // Hostile answers. Each wait ends early when the server stops.
    // Holds the connection this long without a byte, then closes it.
    std::uint32_t holdMilliseconds = 0;
    // Sends the whole answer one byte at a time, this long apart.
    std::uint32_t byteIntervalMilliseconds = 0;
    // After the status line, header lines without end.
    bool endlessHeaders = false;
    // After the status line, one header line of this many bytes.
    std::size_t headerLineBytes = 0;
};

class HttpTestServer {
public:
    HttpTestServer() = default;
    ~HttpTestServer() { Stop(); }
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // Listens on `address` (host byte order; the process's own loopback
    // address unless told) at `port`, or at a port the system chooses when
    // it is 0. False on failure.
    bool Start(std::uint16_t port = 0, std::uint32_t address = net::OwnLoopbackAddress());
    // Ends stalled answers, closes every connection and waits for them.
    void Stop();
    std::uint16_t Port() const { return port_; }
    // The address it listens on in dotted form, as clients name the host.
    std::string Host() const { return net::DottedAddress(address_); }
    std::u16string HostWide() const {
        const std::string host = Host();
        return std::u16string(host.begin(), host.end());
    }

    // Appends an answer to the script. A request that finds the script
    // empty gets the default answer, 500 "no scripted answer" unless set.
    void Script(const ScriptedAnswer& answer);
    void Script(int status, const std::string& body);
    // Appends an answer that never comes (see ScriptedAnswer::stall).
    void ScriptStall();
    void SetDefaultAnswer(int status, const std::string& body);
    void SetDefaultAnswer(const ScriptedAnswer& answer);
    // The absolute URI of `path` on this server, for a Location header.
    std::string UrlOf(const std::string& path) const;

    // From now on, a request without "Proxy-Authorization: Basic" with these
    // credentials is answered 407 with "Proxy-Authenticate: Basic"; such
    // answers take nothing from the script.
    void RequireProxyCredentials(const std::string& user, const std::string& password);

    // Every complete request so far, in the order of arrival.
    std::vector<RecordedRequest> Requests() const;
    // Waits until at least `count` requests have arrived; false on time-out.
    bool WaitForRequests(std::size_t count, std::uint32_t milliseconds) const;

private:
    void AcceptLoop();
    void Serve(net::Socket connection);
    bool ReadRequest(net::Socket connection, RecordedRequest& request);
    // True when the connection may carry another request (after a 407).
    bool Answer(net::Socket connection, const RecordedRequest& request);
    static ScriptedAnswer NoScriptedAnswer();
    bool Stopping() const;

    net::Socket listener_ = net::kNoSocket;
    std::uint32_t address_ = net::kCommonLoopback;
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> connections_;

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::deque<ScriptedAnswer> script_;
    ScriptedAnswer defaultAnswer_ = NoScriptedAnswer();
    std::vector<RecordedRequest> requests_;
    std::string expectedProxyAuthorization_;  // empty: none demanded
};

// "Basic " and the Base64 form of user ":" password.
std::string BasicCredentials(const std::string& user, const std::string& password);

}  // namespace qor::test
