// A Blowfish that shares no code with the library, to check what the library
// stores: OpenSSL on the native build; on Windows a small implementation
// whose constants are computed here as the hexadecimal digits of pi.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qor::test {

// Encrypts or decrypts whole 8-byte blocks in electronic codebook mode.
// Blocks are taken in the library's byte order: each half little-endian.
std::vector<std::uint8_t> IndependentBlowfish(const std::string& key, const std::vector<std::uint8_t>& data,
                                              bool encrypt);

inline std::vector<std::uint8_t> IndependentBlowfishDecrypt(const std::string& key,
                                                            const std::vector<std::uint8_t>& data) {
    return IndependentBlowfish(key, data, false);
}
inline std::vector<std::uint8_t> IndependentBlowfishEncrypt(const std::string& key,
                                                            const std::vector<std::uint8_t>& data) {
    return IndependentBlowfish(key, data, true);
}

// Converts between the library's block byte order and the published
// big-endian order: reverses each 4-byte half.
inline std::vector<std::uint8_t> SwapHalves(std::vector<std::uint8_t> data) {
    for (std::size_t i = 0; i + 4 <= data.size(); i += 4) {
        std::swap(data[i], data[i + 3]);
        std::swap(data[i + 1], data[i + 2]);
    }
    return data;
}

}  // namespace qor::test
