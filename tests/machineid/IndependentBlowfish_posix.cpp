#define OPENSSL_SUPPRESS_DEPRECATED
#include "IndependentBlowfish.h"

#include <openssl/blowfish.h>

namespace qor::test {
namespace {

std::vector<std::uint8_t> Run(const std::string& key, const std::vector<std::uint8_t>& data, int direction) {
    BF_KEY schedule;
    BF_set_key(&schedule, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(key.data()));
    std::vector<std::uint8_t> bigEndian = SwapHalves(data);
    std::vector<std::uint8_t> out(bigEndian.size());
    for (std::size_t i = 0; i + 8 <= bigEndian.size(); i += 8) {
        BF_ecb_encrypt(bigEndian.data() + i, out.data() + i, &schedule, direction);
    }
    return SwapHalves(out);
}

}  // namespace

std::vector<std::uint8_t> IndependentBlowfishDecrypt(const std::string& key, const std::vector<std::uint8_t>& data) {
    return Run(key, data, BF_DECRYPT);
}

std::vector<std::uint8_t> IndependentBlowfishEncrypt(const std::string& key, const std::vector<std::uint8_t>& data) {
    return Run(key, data, BF_ENCRYPT);
}

}  // namespace qor::test
