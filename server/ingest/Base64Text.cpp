#include "server/ingest/Base64Text.h"

#include <vector>

#include "runtime/strings/Base64.h"

namespace qor::server {

std::string EncodeBase64(std::string_view bytes) {
    WideString wide;
    if (Base64EncodeToString(bytes.data(), bytes.size(), wide) < 0) return std::string();
    return std::string(wide.Text(), wide.Text() + wide.Length());
}

bool DecodeBase64(std::string_view text, std::string& out) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    const std::vector<WideChar> wide(text.begin(), text.end());
    ByteString bytes;
    if (Base64DecodeToBytes(wide.data(), wide.size(), bytes) < 0) return false;
    out.assign(bytes.Text(), bytes.Length());
    return true;
}

}  // namespace qor::server
