#include "support/OwnLoopback.h"

#include <stdlib.h>
#include <unistd.h>

namespace qor::test::net::platform {

std::uint32_t ProcessNumber() { return static_cast<std::uint32_t>(getpid()); }

void SetInherited(const char* name, const std::string& value) { (void)setenv(name, value.c_str(), 1); }

}  // namespace qor::test::net::platform
