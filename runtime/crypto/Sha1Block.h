// The SHA-1 compression function in two forms: plain, and with the message
// schedule computed by SSE2 vector instructions. Both give identical results.
//
// This header is also included by the file compiled with SSE2 enabled, so it
// must not define inline functions: a copy of one compiled there could be the
// one the linker keeps for the whole program.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace qor {

// Compresses `blockCount` consecutive 64-byte blocks into the five chaining words.
using Sha1BlockFunction = void (*)(uint32_t state[5], const uint8_t* blocks, size_t blockCount);

void Sha1BlockPlain(uint32_t state[5], const uint8_t* blocks, size_t blockCount);
// Needs a processor with SSE2.
void Sha1BlockSse2(uint32_t state[5], const uint8_t* blocks, size_t blockCount);

// CPUID leaf 1, EDX bit 26.
bool ProcessorHasSse2();
// The form chosen once when the library is loaded: SSE2 when the processor has it.
Sha1BlockFunction Sha1SelectedBlockFunction();

}  // namespace qor
