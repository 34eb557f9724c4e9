// A verifier of signed request texts that shares no code with the library:
// OpenSSL on the native build, small self-contained routines on Windows.
#pragma once

#include <optional>
#include <string>

namespace qor::test {

// Decodes standard Base64 with "=" padding; nullopt when malformed.
std::optional<std::string> DecodeBase64(const std::string& text);
// SHA-1 of the bytes as 40 lowercase hexadecimal digits.
std::string Sha1Hex(const std::string& bytes);
// The name of the verifier, for failure messages.
const char* VerifierName();

}  // namespace qor::test
