// Reads the signing text from a file (one line; a final line break is
// dropped) or from the environment. Errors name the source, never the text.
#pragma once

#include <string>

#include "server/ingest/SignedRequest.h"

namespace qor::server {

bool ReadSigningText(const std::string& file, const char* variable, SigningText& out, std::string& error);

}  // namespace qor::server
