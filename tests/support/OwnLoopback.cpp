#include "support/OwnLoopback.h"

#include <cstdio>
#include <cstdlib>

#include "support/TestSocket.h"

namespace qor::test::net {
namespace {

constexpr const char* kInheritedVariable = "QOR_TEST_LOOPBACK";
// The port of the claiming socket: below the range the system gives out for
// port 0 (from 32768), so no test server's port is ever this one.
constexpr std::uint16_t kClaimPort = 32700;
// 127.X.Y.1 with X from 1 to 254 and Y from 0 to 255: never 127.0.0.0/16,
// where 127.0.0.1 and the resolver's addresses live.
constexpr std::uint32_t kCandidates = 254u * 256u;
// Candidates tried after the one the process number names, when running
// processes (or anything bound to the claim port) hold them.
constexpr std::uint32_t kTries = 1024;

std::uint32_t Candidate(std::uint32_t n) {
    n %= kCandidates;
    return (127u << 24) | ((n / 256u + 1u) << 16) | ((n % 256u) << 8) | 1u;
}

// "127.a.b.c" with each part from 0 to 255; false for anything else.
bool ParseLoopback(const char* text, std::uint32_t& address) {
    std::uint32_t parts[4] = {};
    int part = 0;
    int digits = 0;
    for (const char* c = text;; ++c) {
        if (*c >= '0' && *c <= '9') {
            parts[part] = parts[part] * 10u + static_cast<std::uint32_t>(*c - '0');
            if (++digits > 3 || parts[part] > 255u) return false;
        } else if ((*c == '.' || *c == '\0') && digits > 0) {
            if (*c == '\0') break;
            if (++part > 3) return false;
            digits = 0;
        } else {
            return false;
        }
    }
    if (part != 3 || parts[0] != 127u) return false;
    address = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
    return true;
}

std::uint32_t Claim() {
    // A child of a test uses the address of the test that started it.
    std::uint32_t address = 0;
    const char* inherited = std::getenv(kInheritedVariable);
    if (inherited != nullptr && ParseLoopback(inherited, address)) return address;

    const std::uint32_t start = platform::ProcessNumber();
    for (std::uint32_t i = 0; i < kTries; ++i) {
        address = Candidate(start + i);
        std::uint16_t port = 0;
        // Kept open (never closed) until the process ends: while it listens,
        // no other process can claim the address. Listening, not only bound:
        // under Wine a process of another prefix could still bind to an
        // address and port that only a bound socket holds.
        if (ListenLoopback(kClaimPort, &port, 1, address) != kNoSocket) {
            platform::SetInherited(kInheritedVariable, DottedAddress(address));
            return address;
        }
    }
    std::fprintf(stderr, "no loopback address of this process's own could be claimed; using 127.0.0.1\n");
    return kCommonLoopback;
}

}  // namespace

std::uint32_t OwnLoopbackAddress() {
    static const std::uint32_t address = Claim();
    return address;
}

std::string OwnLoopbackHost() { return DottedAddress(OwnLoopbackAddress()); }

std::u16string OwnLoopbackHostWide() {
    const std::string host = OwnLoopbackHost();
    return std::u16string(host.begin(), host.end());
}

std::string DottedAddress(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255u) + "." +
           std::to_string((address >> 8) & 255u) + "." + std::to_string(address & 255u);
}

}  // namespace qor::test::net
