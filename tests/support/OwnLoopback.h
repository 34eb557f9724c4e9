// The loopback address of this test process's servers.
//
// Test programs run side by side, and a client of one program can still
// send a request after its test has ended (a request thread that lingers,
// a connect the system retries) to a port its server has given up. On a
// shared 127.0.0.1 the system may meanwhile have given that port to a
// server of another program, which then records the stray request and
// answers it from its own script. Each test process therefore serves on an
// address of its own, 127.X.Y.1 (the whole of 127.0.0.0/8 reaches the
// loopback interface), and its clients use that address: a request of
// another process goes to that process's address and cannot reach this
// one's servers.
//
// The address is claimed for the life of the process by a socket listening
// on it at a fixed port, so no two running processes have the same one (process
// ids alone may repeat across Wine prefixes). It is handed to child
// processes in the environment (QOR_TEST_LOOPBACK), so that a host program a
// test starts reaches the servers of the test that started it.
#pragma once

#include <cstdint>
#include <string>

namespace qor::test::net {

// 127.0.0.1, for what must stay on the common address (a proxy started
// beside the test program, a test about that address itself).
constexpr std::uint32_t kCommonLoopback = 0x7F000001;

// This process's address, in host byte order; claimed on first use.
std::uint32_t OwnLoopbackAddress();
// The same in dotted form, "127.X.Y.1", as a host name for clients.
std::string OwnLoopbackHost();
std::u16string OwnLoopbackHostWide();
// Any IPv4 address (host byte order) in dotted form.
std::string DottedAddress(std::uint32_t address);

namespace platform {
// A number that tells this process from the others running now.
std::uint32_t ProcessNumber();
// Sets an environment variable that the processes started later inherit.
void SetInherited(const char* name, const std::string& value);
}  // namespace platform

}  // namespace qor::test::net
