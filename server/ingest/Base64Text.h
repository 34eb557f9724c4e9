// Base64 between narrow strings, on the library's own codec: the server
// reads the block of a signed request with it, and its tests and benchmarks
// build one.
#pragma once

#include <string>
#include <string_view>

namespace qor::server {

std::string EncodeBase64(std::string_view bytes);
// False for text outside the alphabet or of a length no encoding has.
bool DecodeBase64(std::string_view text, std::string& out);

}  // namespace qor::server
