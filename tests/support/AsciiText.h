// ASCII test texts to and from the library's UTF-16 strings.
#pragma once

#include <string>

#include "runtime/strings/WideString.h"

namespace qor::test {

inline WideString AsciiWide(const std::string& ascii) {
    WideString out;
    for (char c : ascii) out.AppendUnit(static_cast<WideChar>(c));
    return out;
}

// Each unit's low byte.
inline std::string AsciiNarrow(const WideString& text) {
    std::string out;
    for (std::size_t i = 0; i < text.Length(); ++i) out += static_cast<char>(text.Text()[i]);
    return out;
}

}  // namespace qor::test
