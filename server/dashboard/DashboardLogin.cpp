#include "server/dashboard/DashboardLogin.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace qor::server {

namespace {

constexpr std::size_t kHashBytes = 32;
constexpr std::size_t kMaxSessions = 1000;
constexpr auto kSessionLife = std::chrono::hours(8);

std::string Hex(const unsigned char* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0xF]);
    }
    return out;
}

bool FromHex(const std::string& text, std::string& out) {
    if (text.size() % 2 != 0) return false;
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        for (std::size_t j = i; j < i + 2; ++j) {
            const char c = text[j];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) return false;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        out.push_back(static_cast<char>(value));
    }
    return true;
}

std::string Derive(const std::string& secret, const std::string& salt, unsigned iterations) {
    unsigned char hash[kHashBytes];
    if (PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), EVP_sha256(), sizeof hash, hash) != 1) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(hash), sizeof hash);
}

}  // namespace

bool DashboardLogin::Parse(const std::string& text, DashboardLogin& out, std::string& error) {
    const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object() || !root.contains("pbkdf2_sha256") ||
        !root["pbkdf2_sha256"].is_string()) {
        error = "the login file needs {\"pbkdf2_sha256\": \"ITERATIONS$SALT$HASH\"}";
        return false;
    }
    const std::string value = root["pbkdf2_sha256"].get<std::string>();
    const std::size_t first = value.find('$');
    const std::size_t second = first == std::string::npos ? first : value.find('$', first + 1);
    std::string salt, hash;
    if (second == std::string::npos || !FromHex(value.substr(first + 1, second - first - 1), salt) ||
        !FromHex(value.substr(second + 1), hash) || hash.size() != kHashBytes || salt.size() < 8) {
        error = "pbkdf2_sha256 must be ITERATIONS$SALT_HEX$HASH_HEX with a 32-byte hash";
        return false;
    }
    const unsigned long iterations = std::strtoul(value.substr(0, first).c_str(), nullptr, 10);
    if (iterations < 10000 || iterations > 10000000) {
        error = "pbkdf2_sha256 needs 10,000 to 10,000,000 iterations";
        return false;
    }
    out.iterations_ = static_cast<unsigned>(iterations);
    out.salt_ = std::move(salt);
    out.hash_ = std::move(hash);
    return true;
}

bool DashboardLogin::Load(const std::string& path, DashboardLogin& out, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read the login file";
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return Parse(text.str(), out, error);
}

std::string DashboardLogin::HashSecret(const std::string& secret, unsigned iterations) {
    unsigned char salt[16];
    if (RAND_bytes(salt, sizeof salt) != 1) return std::string();
    const std::string saltText(reinterpret_cast<const char*>(salt), sizeof salt);
    const std::string hash = Derive(secret, saltText, iterations);
    if (hash.empty()) return std::string();
    nlohmann::json root;
    root["pbkdf2_sha256"] = std::to_string(iterations) + "$" + Hex(salt, sizeof salt) + "$" +
                            Hex(reinterpret_cast<const unsigned char*>(hash.data()), hash.size());
    return root.dump() + "\n";
}

bool DashboardLogin::Verify(const std::string& secret) const {
    if (hash_.empty() || secret.empty() || secret.size() > 1024) return false;
    const std::string derived = Derive(secret, salt_, iterations_);
    return derived.size() == hash_.size() && CRYPTO_memcmp(derived.data(), hash_.data(), hash_.size()) == 0;
}

std::string DashboardLogin::OpenSession() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return std::string();
    const std::string token = Hex(bytes, sizeof bytes);
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        it = it->second <= now ? sessions_.erase(it) : std::next(it);
    }
    if (sessions_.size() >= kMaxSessions) {
        auto oldest = sessions_.begin();
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
            if (it->second < oldest->second) oldest = it;
        }
        sessions_.erase(oldest);
    }
    sessions_[token] = now + kSessionLife;
    return token;
}

bool DashboardLogin::SessionIsOpen(const std::string& token) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = sessions_.find(token);
    if (found == sessions_.end()) return false;
    if (found->second <= std::chrono::steady_clock::now()) {
        sessions_.erase(found);
        return false;
    }
    return true;
}

void DashboardLogin::CloseSession(const std::string& token) {
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.erase(token);
}

}  // namespace qor::server
