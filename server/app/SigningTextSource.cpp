#include "server/app/SigningTextSource.h"

#include <cstring>

#include <cstdio>
#include <cstdlib>

namespace qor::server {

namespace {

constexpr std::size_t kMaxFileBytes = 256;

}  // namespace

bool ReadSigningText(const std::string& file, const char* variable, SigningText& out, std::string& error) {
    std::string text;
    if (!file.empty()) {
        std::FILE* in = std::fopen(file.c_str(), "rb");
        if (in == nullptr) {
            error = "cannot read the signing text file";
            return false;
        }
        char buffer[kMaxFileBytes + 1];
        const std::size_t length = std::fread(buffer, 1, sizeof buffer, in);
        std::fclose(in);
        text.assign(buffer, length);
        explicit_bzero(buffer, sizeof buffer);
        if (length > kMaxFileBytes) text.clear();
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    } else if (const char* value = std::getenv(variable)) {
        text = value;
    } else {
        error = std::string("no signing text: give --signing-text-file or set ") + variable;
        return false;
    }
    SigningText signingText(std::move(text));
    if (!signingText.IsValid()) {
        error = "the signing text must be exactly 39 printable ASCII characters";
        return false;
    }
    out = std::move(signingText);
    return true;
}

}  // namespace qor::server
