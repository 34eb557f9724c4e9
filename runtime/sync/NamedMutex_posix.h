// How a mutex name becomes the name of its lock file in /dev/shm.
#pragma once

#include <cstddef>
#include <string>

#include "runtime/strings/BasicText.h"

namespace qor {

// "/qor-lock-" followed by the name: letters, digits, '-' and '.' stand for
// themselves, every other UTF-16 unit is written "_XXXX" (four hexadecimal
// digits), so different names never share a file name. When that would be
// longer than a file name may be, the head is kept and the rest replaced by
// "~" and a 128-bit hash of the whole name. The mapping is the same in every
// process and every build.
std::string SharedObjectNameForMutex(const WideChar* name, std::size_t count);

}  // namespace qor
