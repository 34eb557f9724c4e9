#include "support/TestSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

namespace qor::test::net {

bool Startup() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return started;
}

namespace {

// A socket bound to where:requestedPort, with the port it got; kNoSocket
// when either fails. `listening` makes it listen with `backlog`; otherwise
// the port is taken for exclusive use, so that a socket that sets
// SO_REUSEADDR cannot bind there either.
Socket BoundSocket(std::uint32_t where, std::uint16_t requestedPort, bool listening, int backlog,
                   std::uint16_t* port) {
    if (!Startup()) return kNoSocket;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return kNoSocket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(where);
    address.sin_port = htons(requestedPort);
    if (!listening) {
        const BOOL exclusive = TRUE;
        (void)setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                         sizeof exclusive);
    }
    int size = sizeof address;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listening && listen(s, backlog) != 0) ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        closesocket(s);
        return kNoSocket;
    }
    *port = ntohs(address.sin_port);
    return static_cast<Socket>(s);
}

}  // namespace

Socket ListenLoopback(std::uint16_t requestedPort, std::uint16_t* port, int backlog, std::uint32_t where) {
    return BoundSocket(where, requestedPort, true, backlog, port);
}

Socket BindLoopback(std::uint16_t* port, std::uint32_t where, std::uint16_t requestedPort) {
    return BoundSocket(where, requestedPort, false, 0, port);
}

Socket ConnectLoopbackNoWait(std::uint16_t port, std::uint32_t where) {
    if (!Startup()) return kNoSocket;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return kNoSocket;
    u_long noWait = 1;
    (void)ioctlsocket(s, FIONBIO, &noWait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(where);
    address.sin_port = htons(port);
    (void)connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return static_cast<Socket>(s);
}

int WaitReadable(Socket socket, int milliseconds) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<SOCKET>(socket), &readable);
    timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
    const int n = select(0, &readable, nullptr, nullptr, &limit);
    return n == SOCKET_ERROR ? -1 : (n > 0 ? 1 : 0);
}

Socket Accept(Socket listener) {
    const SOCKET s = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET) return kNoSocket;
    // A client that neither reads nor closes cannot hold a sending thread
    // (and the server's stop) for longer than this.
    const DWORD limit = kSendLimitMilliseconds;
    (void)setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    return static_cast<Socket>(s);
}

long Receive(Socket socket, char* buffer, std::size_t length) {
    return recv(static_cast<SOCKET>(socket), buffer, static_cast<int>(length), 0);
}

bool SendAll(Socket socket, const char* data, std::size_t length) {
    while (length > 0) {
        const int n = send(static_cast<SOCKET>(socket), data, static_cast<int>(length), 0);
        if (n <= 0) return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

void Close(Socket socket) {
    if (socket != kNoSocket) closesocket(static_cast<SOCKET>(socket));
}

}  // namespace qor::test::net
