// A library every system has, and one of its exports.
#pragma once

#include "runtime/strings/WideString.h"

namespace qor::test {

extern const WideChar kSystemLibrary[];
extern const char kSystemLibraryExport[];

}  // namespace qor::test
