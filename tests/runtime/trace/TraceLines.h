// What the trace tests share: numbered lines with a long payload, and the
// file they land in, read back line by line.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/trace/Trace.h"

namespace qor::test {

// Long enough that a line split by another writer would show.
inline const std::string kPayload(300, 'p');

inline void WriteNumberedLines(const std::string& tag, int count) {
    const std::u16string wideTag(tag.begin(), tag.end());
    const std::u16string payload(kPayload.begin(), kPayload.end());
    for (int i = 0; i < count; ++i) {
        WriteTraceLine(u"line %s %d %s", reinterpret_cast<const WideChar*>(wideTag.c_str()), i,
                       reinterpret_cast<const WideChar*>(payload.c_str()));
    }
}

// ASCII and plain UTF-8 paths are all the tests use.
inline std::u16string Utf16FromUtf8(const std::string& text) { return std::filesystem::u8path(text).u16string(); }

inline std::vector<std::string> ReadLines(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace qor::test
