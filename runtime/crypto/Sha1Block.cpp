#include "runtime/crypto/Sha1Block.h"

#include <cpuid.h>

namespace qor {
namespace {

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadBigEndian(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline uint32_t NextScheduleWord(uint32_t w[16], int t) {
    return w[t & 15] = Rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
}

Sha1BlockFunction ChooseBlockFunction() { return ProcessorHasSse2() ? Sha1BlockSse2 : Sha1BlockPlain; }

// Constant-initialised to the plain form, so a digest taken before the
// start-up choice below has run is still correct; the choice is made once,
// while the library is loaded and before any thread of ours exists.
Sha1BlockFunction g_blockFunction = Sha1BlockPlain;
const bool g_blockFunctionChosen = (g_blockFunction = ChooseBlockFunction(), true);

}  // namespace

// The message schedule is kept in a 16-word window: W[t] for t >= 16 replaces
// W[t - 16].
void Sha1BlockPlain(uint32_t state[5], const uint8_t* blocks, size_t blockCount) {
    uint32_t w[16];
    for (; blockCount != 0; --blockCount, blocks += 64) {
        for (int t = 0; t < 16; ++t) w[t] = LoadBigEndian(blocks + 4 * t);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        uint32_t temp;
        for (int t = 0; t < 16; ++t) {
            temp = Rotl(a, 5) + ((b & c) | (~b & d)) + e + 0x5A827999 + w[t];
            e = d, d = c, c = Rotl(b, 30), b = a, a = temp;
        }
        for (int t = 16; t < 20; ++t) {
            temp = Rotl(a, 5) + ((b & c) | (~b & d)) + e + 0x5A827999 + NextScheduleWord(w, t);
            e = d, d = c, c = Rotl(b, 30), b = a, a = temp;
        }
        for (int t = 20; t < 40; ++t) {
            temp = Rotl(a, 5) + (b ^ c ^ d) + e + 0x6ED9EBA1 + NextScheduleWord(w, t);
            e = d, d = c, c = Rotl(b, 30), b = a, a = temp;
        }
        for (int t = 40; t < 60; ++t) {
            temp = Rotl(a, 5) + ((b & c) | (b & d) | (c & d)) + e + 0x8F1BBCDC + NextScheduleWord(w, t);
            e = d, d = c, c = Rotl(b, 30), b = a, a = temp;
        }
        for (int t = 60; t < 80; ++t) {
            temp = Rotl(a, 5) + (b ^ c ^ d) + e + 0xCA62C1D6 + NextScheduleWord(w, t);
            e = d, d = c, c = Rotl(b, 30), b = a, a = temp;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

bool ProcessorHasSse2() {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (edx & (1u << 26)) != 0;
}

Sha1BlockFunction Sha1SelectedBlockFunction() {
    (void)g_blockFunctionChosen;
    return g_blockFunction;
}

}  // namespace qor
