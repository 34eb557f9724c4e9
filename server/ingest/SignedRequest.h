// The signed request text as the library sends it, "/?" BASE64 "&z=" DIGEST,
// in a path or in the absolute form that a host behind a proxy sends, and
// the check of its digest against the signing text that the server shares
// with the library.
#pragma once

#include <string>
#include <string_view>

namespace qor::server {

// The shared signing text. Held only here; wiped when the object goes.
class SigningText {
public:
    SigningText() = default;
    explicit SigningText(std::string text) : text_(std::move(text)) {}
    ~SigningText();
    SigningText(const SigningText&) = delete;
    SigningText& operator=(const SigningText&) = delete;
    SigningText(SigningText&& other) noexcept;
    SigningText& operator=(SigningText&& other) noexcept;

    // Exactly 39 printable ASCII characters, as the library's build setting.
    bool IsValid() const;
    // SHA-1 over `base64` followed by the signing text, as 40 lowercase
    // hexadecimal digits.
    std::string DigestOf(std::string_view base64) const;

private:
    std::string text_;
};

struct SignedParts {
    std::string base64;  // the Base64 block, as sent
    std::string digest;  // the "z" value
};

enum class TargetProblem { None, NoQuery, NoDigest };

// Splits a request target ("/?..." or "http://host[:port]/?...") into its
// Base64 block and digest.
TargetProblem SplitSignedTarget(std::string_view target, SignedParts& out);

// True when `digest` is the digest of `base64`; the comparison takes the
// same time wherever the texts differ.
bool DigestMatches(const SigningText& signingText, const SignedParts& parts);

}  // namespace qor::server
