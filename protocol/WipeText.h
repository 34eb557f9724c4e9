// Zeroes a text's whole storage and frees it, for texts that held a secret
// (the signing input, the proxy password), so that no copy survives in freed
// memory.
#pragma once

#include "runtime/strings/WideString.h"

namespace qor {

inline void WipeText(WideString& text) noexcept {
    volatile WideChar* p = text.Data();
    for (std::size_t i = 0, n = text.Capacity(); p != nullptr && i < n; ++i) p[i] = 0;
    text.Release();
}

}  // namespace qor
