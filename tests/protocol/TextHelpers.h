// Small helpers for comparing library texts in tests.
#pragma once

#include <string>

#include "runtime/strings/WideString.h"

namespace qor::test {

inline std::u16string Str(const WideString& text) { return std::u16string(text.Text(), text.Length()); }

inline WideString Wide(const std::u16string& text) {
    WideString out;
    ThrowOnFailure(out.Assign(text.data(), text.size()));
    return out;
}

// ASCII-only narrowing for readable failure messages and byte comparisons.
inline std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

}  // namespace qor::test
