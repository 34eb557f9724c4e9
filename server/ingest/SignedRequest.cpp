#include "server/ingest/SignedRequest.h"

#include <strings.h>

#include <cstring>

#include "runtime/crypto/HashProvider.h"

namespace qor::server {

namespace {

constexpr std::size_t kSigningTextLength = 39;
constexpr std::size_t kDigestLength = 40;

void Wipe(std::string& text) {
    if (!text.empty()) explicit_bzero(text.data(), text.size());
    text.clear();
}

}  // namespace

SigningText::~SigningText() { Wipe(text_); }

SigningText::SigningText(SigningText&& other) noexcept : text_(std::move(other.text_)) { Wipe(other.text_); }

SigningText& SigningText::operator=(SigningText&& other) noexcept {
    if (this != &other) {
        Wipe(text_);
        text_ = std::move(other.text_);
        Wipe(other.text_);
    }
    return *this;
}

bool SigningText::IsValid() const {
    if (text_.size() != kSigningTextLength) return false;
    for (const char c : text_) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
    }
    return true;
}

std::string SigningText::DigestOf(std::string_view base64) const {
    Sha1HashProvider sha1;
    sha1.Update(base64.data(), base64.size());
    sha1.Update(text_.data(), text_.size());
    unsigned char digest[Sha1HashProvider::kDigestSize];
    (void)sha1.Final(digest, sizeof digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(kDigestLength);
    for (const unsigned char byte : digest) {
        hex.push_back(kHex[byte >> 4]);
        hex.push_back(kHex[byte & 0xF]);
    }
    return hex;
}

TargetProblem SplitSignedTarget(std::string_view target, SignedParts& out) {
    // The absolute form: scheme and authority go, the path stays.
    if (target.size() >= 7 && strncasecmp(target.data(), "http://", 7) == 0) {
        const std::size_t slash = target.find('/', 7);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    if (target.substr(0, 2) != "/?") return TargetProblem::NoQuery;
    const std::string_view signedText = target.substr(2);
    const std::size_t z = signedText.rfind("&z=");
    if (z == std::string_view::npos) return TargetProblem::NoDigest;
    out.base64.assign(signedText.substr(0, z));
    out.digest.assign(signedText.substr(z + 3));
    return TargetProblem::None;
}

bool DigestMatches(const SigningText& signingText, const SignedParts& parts) {
    const std::string expected = signingText.DigestOf(parts.base64);
    if (parts.digest.size() != expected.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        difference |= static_cast<unsigned char>(expected[i] ^ parts.digest[i]);
    }
    return difference == 0;
}

}  // namespace qor::server
