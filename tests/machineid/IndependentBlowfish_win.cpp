#include "IndependentBlowfish.h"

#include <cmath>

namespace qor::test {
namespace {

// 16^exponent mod m.
std::uint64_t PowerOf16Mod(std::uint64_t exponent, std::uint64_t m) {
    std::uint64_t result = 1 % m, base = 16 % m;
    for (; exponent != 0; exponent >>= 1) {
        if (exponent & 1) result = result * base % m;
        base = base * base % m;
    }
    return result;
}

// The fractional part of 16^n * sum over k of 1 / (16^k (8k + j)).
long double Series(int j, std::uint64_t n) {
    long double sum = 0;
    for (std::uint64_t k = 0; k <= n; ++k) {
        const std::uint64_t m = 8 * k + j;
        sum += static_cast<long double>(PowerOf16Mod(n - k, m)) / m;
        sum -= std::floor(sum);
    }
    for (std::uint64_t k = n + 1;; ++k) {
        const long double term = std::pow(16.0L, static_cast<long double>(n) - k) / (8 * k + j);
        if (term < 1e-22L) break;
        sum += term;
    }
    return sum - std::floor(sum);
}

// Hexadecimal digits n+1 to n+8 after the point of pi (Bailey-Borwein-Plouffe):
// the published Blowfish constants are these digits, word after word.
std::uint32_t PiWord(std::uint64_t word) {
    const std::uint64_t n = 8 * word;
    long double x = 4 * Series(1, n) - 2 * Series(4, n) - Series(5, n) - Series(6, n);
    x -= std::floor(x);
    return static_cast<std::uint32_t>(std::floor(x * 4294967296.0L));
}

struct Schedule {
    std::uint32_t p[18];
    std::uint32_t s[4][256];

    std::uint32_t F(std::uint32_t x) const {
        return ((s[0][x >> 24] + s[1][(x >> 16) & 0xFF]) ^ s[2][(x >> 8) & 0xFF]) + s[3][x & 0xFF];
    }
    void Encrypt(std::uint32_t& left, std::uint32_t& right) const {
        for (int i = 0; i < 16; ++i) {
            left ^= p[i];
            right ^= F(left);
            std::swap(left, right);
        }
        std::swap(left, right);
        right ^= p[16];
        left ^= p[17];
    }
    void Decrypt(std::uint32_t& left, std::uint32_t& right) const {
        for (int i = 17; i > 1; --i) {
            left ^= p[i];
            right ^= F(left);
            std::swap(left, right);
        }
        std::swap(left, right);
        right ^= p[1];
        left ^= p[0];
    }
};

const Schedule& InitialSchedule() {
    static const Schedule initial = [] {
        Schedule s{};
        std::uint64_t word = 0;
        for (auto& v : s.p) v = PiWord(word++);
        for (auto& box : s.s)
            for (auto& v : box) v = PiWord(word++);
        return s;
    }();
    return initial;
}

Schedule Keyed(const std::string& key) {
    Schedule s = InitialSchedule();
    std::size_t at = 0;
    for (auto& v : s.p) {
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i) word = (word << 8) | static_cast<std::uint8_t>(key[at++ % key.size()]);
        v ^= word;
    }
    std::uint32_t left = 0, right = 0;
    for (int i = 0; i < 18; i += 2) {
        s.Encrypt(left, right);
        s.p[i] = left, s.p[i + 1] = right;
    }
    for (auto& box : s.s) {
        for (int i = 0; i < 256; i += 2) {
            s.Encrypt(left, right);
            box[i] = left, box[i + 1] = right;
        }
    }
    return s;
}

std::uint32_t LittleEndian(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PutLittleEndian(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> IndependentBlowfish(const std::string& key, const std::vector<std::uint8_t>& data,
                                              bool encrypt) {
    const Schedule s = Keyed(key);
    std::vector<std::uint8_t> out = data;
    for (std::size_t i = 0; i + 8 <= out.size(); i += 8) {
        std::uint32_t left = LittleEndian(&out[i]), right = LittleEndian(&out[i + 4]);
        encrypt ? s.Encrypt(left, right) : s.Decrypt(left, right);
        PutLittleEndian(&out[i], left);
        PutLittleEndian(&out[i + 4], right);
    }
    return out;
}

}  // namespace qor::test
