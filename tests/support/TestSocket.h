// The few socket calls the test HTTP server needs, over BSD sockets or
// Winsock. Every socket is a blocking TCP socket on the loopback interface,
// at this process's own loopback address unless told otherwise
// (support/OwnLoopback.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/OwnLoopback.h"

namespace qor::test::net {

using Socket = std::intptr_t;
constexpr Socket kNoSocket = -1;

// Winsock start-up (once per process); nothing on POSIX systems.
bool Startup();
// A socket listening on `address` (host byte order) at `requestedPort`, or
// at a port the system picks when it is 0; *port receives the port.
// kNoSocket on failure. `backlog` is listen's: 0 with a few connections
// never accepted leaves a listener whose further connects are never
// answered.
Socket ListenLoopback(std::uint16_t requestedPort, std::uint16_t* port, int backlog = 16,
                      std::uint32_t address = OwnLoopbackAddress());
// A socket bound to `address` at `requestedPort` (0: a port the system
// picks), not listening: a connection to that port is refused, and no other
// program can take the port while the socket is open. kNoSocket on failure.
Socket BindLoopback(std::uint16_t* port, std::uint32_t address = OwnLoopbackAddress(), std::uint16_t requestedPort = 0);
// Starts a connection to address:port without waiting for it.
Socket ConnectLoopbackNoWait(std::uint16_t port, std::uint32_t address = OwnLoopbackAddress());
// 1 when the socket is readable (or a connection is waiting) within
// `milliseconds`, 0 on time-out, -1 on failure.
int WaitReadable(Socket socket, int milliseconds);
// Sends on an accepted socket fail after this long without progress.
constexpr int kSendLimitMilliseconds = 10000;
Socket Accept(Socket listener);
// Bytes received; 0 when the peer closed; negative on failure.
long Receive(Socket socket, char* buffer, std::size_t length);
bool SendAll(Socket socket, const char* data, std::size_t length);
void Close(Socket socket);

}  // namespace qor::test::net
