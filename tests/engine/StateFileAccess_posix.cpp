#include "engine/StateFileAccess.h"

#include <sys/stat.h>

#include <cstdio>

namespace qor::test {
namespace {

std::string Narrow(const std::u16string& path) { return std::string(path.begin(), path.end()); }

}  // namespace

std::string DescribeFileAccess(const std::u16string& path) {
    struct stat s {};
    if (stat(Narrow(path).c_str(), &s) != 0) return "missing";
    char text[32];
    std::snprintf(text, sizeof text, "mode %04o", static_cast<unsigned>(s.st_mode & 07777));
    return text;
}

bool HasStateFileAccessList(const std::u16string& path) { return DescribeFileAccess(path) == "mode 0666"; }

void UseRestrictiveDefaultAccess() { umask(022); }

}  // namespace qor::test
