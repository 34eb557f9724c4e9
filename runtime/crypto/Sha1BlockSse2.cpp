// The SHA-1 block function with the message schedule computed four words at a
// time in SSE2 registers; the 80 rounds stay scalar. This file alone is
// compiled with SSE2 enabled and is only called when the processor has it, so
// it uses nothing but the intrinsics and its own static functions (no inline
// functions from shared headers, whose copy from here the linker might keep).
#include <emmintrin.h>

#include "runtime/crypto/Sha1Block.h"

namespace qor {
namespace {

uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

__m128i Rotl1(__m128i x) { return _mm_or_si128(_mm_slli_epi32(x, 1), _mm_srli_epi32(x, 31)); }

// Fills wk[0..79] with W[t] + K[t] for one block.
void Schedule(const uint8_t* block, uint32_t wk[80]) {
    uint32_t w[16];
    for (int t = 0; t < 16; ++t) {
        uint32_t v;
        __builtin_memcpy(&v, block + 4 * t, 4);
        w[t] = __builtin_bswap32(v);
    }
    const __m128i k[4] = {_mm_set1_epi32(0x5A827999), _mm_set1_epi32(0x6ED9EBA1),
                          _mm_set1_epi32(static_cast<int>(0x8F1BBCDC)), _mm_set1_epi32(static_cast<int>(0xCA62C1D6))};
    // v0..v3 hold W[i-16..i-13], W[i-12..i-9], W[i-8..i-5], W[i-4..i-1].
    __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
    __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 4));
    __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 8));
    __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(wk), _mm_add_epi32(v0, k[0]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(wk + 4), _mm_add_epi32(v1, k[0]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(wk + 8), _mm_add_epi32(v2, k[0]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(wk + 12), _mm_add_epi32(v3, k[0]));
    for (int i = 16; i < 80; i += 4) {
        // W[i-14..i-11] straddles v0 and v1.
        const __m128i w14 = _mm_or_si128(_mm_srli_si128(v0, 8), _mm_slli_si128(v1, 8));
        // W[i-3..i-1] with 0 in place of W[i], which is computed in this step.
        const __m128i w3 = _mm_srli_si128(v3, 4);
        const __m128i t = _mm_xor_si128(_mm_xor_si128(v0, w14), _mm_xor_si128(v2, w3));
        __m128i r = Rotl1(t);
        // Lane 3 lacked the W[i] term: rotl1(x ^ W[i]) = rotl1(x) ^ rotl1(W[i]),
        // and W[i] is lane 0 of r.
        r = _mm_xor_si128(r, Rotl1(_mm_slli_si128(r, 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(wk + i), _mm_add_epi32(r, k[i / 20]));
        v0 = v1;
        v1 = v2;
        v2 = v3;
        v3 = r;
    }
}

}  // namespace

void Sha1BlockSse2(uint32_t state[5], const uint8_t* blocks, size_t blockCount) {
    uint32_t wk[80];
    for (; blockCount != 0; --blockCount, blocks += 64) {
        Schedule(blocks, wk);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        uint32_t temp;
        for (int t = 0; t < 20; ++t) {
            temp = Rotl(a, 5) + ((b & c) | (~b & d)) + e + wk[t];
            e = d, d = c, c = Rotl(b, 30), b = a, a = temp;
        }
        for (int t = 20; t < 40; ++t) {
            temp = Rotl(a, 5) + (b ^ c ^ d) + e + wk[t];
            e = d, d = c, c = Rotl(b, 30), b = a, a = temp;
        }
        for (int t = 40; t < 60; ++t) {
            temp = Rotl(a, 5) + ((b & c) | (b & d) | (c & d)) + e + wk[t];
            e = d, d = c, c = Rotl(b, 30), b = a, a = temp;
        }
        for (int t = 60; t < 80; ++t) {
            temp = Rotl(a, 5) + (b ^ c ^ d) + e + wk[t];
            e = d, d = c, c = Rotl(b, 30), b = a, a = temp;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

}  // namespace qor
