#include "support/TestSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace qor::test::net {

bool Startup() { return true; }

namespace {

// A socket bound to where:requestedPort, with the port it got; kNoSocket
// when either fails. `listening` also makes it listen with `backlog`.
Socket BoundSocket(std::uint32_t where, std::uint16_t requestedPort, bool listening, int backlog,
                   std::uint16_t* port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return kNoSocket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(where);
    address.sin_port = htons(requestedPort);
    socklen_t size = sizeof address;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listening && listen(s, backlog) != 0) ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(s);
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
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return kNoSocket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(where);
    address.sin_port = htons(port);
    (void)connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return s;
}

int WaitReadable(Socket socket, int milliseconds) {
    pollfd p{static_cast<int>(socket), POLLIN, 0};
    const int n = poll(&p, 1, milliseconds);
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
}

Socket Accept(Socket listener) {
    const int s = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0) return kNoSocket;
    // A client that neither reads nor closes cannot hold a sending thread
    // (and the server's stop) for longer than this.
    const timeval limit{kSendLimitMilliseconds / 1000, 0};
    (void)setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return s;
}

long Receive(Socket socket, char* buffer, std::size_t length) {
    return static_cast<long>(recv(static_cast<int>(socket), buffer, length, 0));
}

bool SendAll(Socket socket, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = send(static_cast<int>(socket), data, length, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

void Close(Socket socket) {
    if (socket != kNoSocket) close(static_cast<int>(socket));
}

}  // namespace qor::test::net
