#define OPENSSL_SUPPRESS_DEPRECATED
#include "IndependentBlowfish.h"

#include <openssl/blowfish.h>

namespace qor::test {

std::vector<std::uint8_t> IndependentBlowfish(const std::string& key, const std::vector<std::uint8_t>& data,
                                              bool encrypt) {
    const int direction = encrypt ? BF_ENCRYPT : BF_DECRYPT;
    BF_KEY schedule;
    BF_set_key(&schedule, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(key.data()));
    std::vector<std::uint8_t> bigEndian = SwapHalves(data);
    std::vector<std::uint8_t> out(bigEndian.size());
    for (std::size_t i = 0; i + 8 <= bigEndian.size(); i += 8) {
        BF_ecb_encrypt(bigEndian.data() + i, out.data() + i, &schedule, direction);
    }
    return SwapHalves(out);
}

}  // namespace qor::test
