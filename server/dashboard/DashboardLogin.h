// The dashboard's login: one secret (a password or a token), kept in the
// configuration only as its PBKDF2-HMAC-SHA256 hash,
//   {"pbkdf2_sha256": "ITERATIONS$SALT_HEX$HASH_HEX"}
// and the sessions that a correct secret opens (random 256-bit tokens in an
// HttpOnly, SameSite=Strict cookie, eight hours each).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace qor::server {

class DashboardLogin {
public:
    // Reads the hash from a JSON file; false with `error` set when unusable.
    static bool Load(const std::string& path, DashboardLogin& out, std::string& error);
    static bool Parse(const std::string& text, DashboardLogin& out, std::string& error);
    // The configuration text for `secret`, with a fresh random salt.
    static std::string HashSecret(const std::string& secret, unsigned iterations = 200000);

    bool Verify(const std::string& secret) const;

    // A new session's token; the oldest session goes when there are too many.
    std::string OpenSession();
    bool SessionIsOpen(const std::string& token);
    void CloseSession(const std::string& token);

private:
    unsigned iterations_ = 0;
    std::string salt_;
    std::string hash_;
    std::mutex mutex_;
    std::map<std::string, std::chrono::steady_clock::time_point> sessions_;  // token to expiry
};

}  // namespace qor::server
