// Zeroes a text's whole storage and frees it, for texts that held a secret
// (the signing text and what it was joined to, the proxy password), so that
// no copy survives in freed memory.
#pragma once

#include <cstddef>

#include "runtime/strings/BasicText.h"

namespace qor {

// Zeroes bytes that held a secret; the volatile writes are not removed as
// dead stores when the storage is about to end.
inline void WipeBytes(void* data, std::size_t length) noexcept {
    volatile unsigned char* p = static_cast<unsigned char*>(data);
    for (std::size_t i = 0; i < length; ++i) p[i] = 0;
}

template <typename Unit, std::size_t kSmallStep>
inline void WipeText(BasicText<Unit, kSmallStep>& text) noexcept {
    volatile Unit* p = text.Data();
    for (std::size_t i = 0, n = text.Capacity(); p != nullptr && i < n; ++i) p[i] = 0;
    text.Release();
}

// Wipes the text when the scope ends, however it ends.
template <typename Text>
class WipeOnExit {
public:
    explicit WipeOnExit(Text& text) noexcept : text_(text) {}
    ~WipeOnExit() { WipeText(text_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    Text& text_;
};

}  // namespace qor
