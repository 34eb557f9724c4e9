#include "server/ingest/TextDecoding.h"

#include <iconv.h>

#include <cerrno>
#include <string>

namespace qor::server {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void AppendCodePoint(unsigned codePoint, std::string& out) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

bool IsAscii(std::string_view bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

bool ConvertToUtf8(std::string_view bytes, const std::string& codePage, std::string& out) {
    if (IsAscii(bytes)) {
        out.append(bytes);
        return true;
    }
    iconv_t converter = iconv_open("UTF-8", codePage.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char buffer[256];
        char* to = buffer;
        std::size_t toLeft = sizeof buffer;
        const std::size_t done = iconv(converter, &in, &inLeft, &to, &toLeft);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // An undefined or cut byte: one replacement character, then on.
            AppendCodePoint(0xFFFD, out);
            ++in;
            --inLeft;
            (void)iconv(converter, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(converter);
    return true;
}

bool DecodeReportText(std::string_view raw, const std::string& codePage, std::string& out) {
    out.clear();
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < raw.size();) {
        if (raw[i] != '%' || i + 1 >= raw.size() || HexValue(raw[i + 1]) < 0) {
            ++i;
            continue;
        }
        if (!ConvertToUtf8(raw.substr(runStart, i - runStart), codePage, out)) return false;
        unsigned value = static_cast<unsigned>(HexValue(raw[i + 1]));
        std::size_t length = 2;
        if (i + 2 < raw.size() && HexValue(raw[i + 2]) >= 0) {
            value = value * 16 + static_cast<unsigned>(HexValue(raw[i + 2]));
            length = 3;
        }
        AppendCodePoint(value, out);
        i += length;
        runStart = i;
    }
    return ConvertToUtf8(raw.substr(runStart), codePage, out);
}

}  // namespace qor::server
