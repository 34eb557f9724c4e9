// Whether a state file carries the library's explicit access list, read
// with the system's own calls: on Windows its discretionary list holds
// exactly local system, administrators and users with all file rights; on
// POSIX systems its mode is the read and write bits for everyone that stand
// for that list.
#pragma once

#include <string>

namespace qor::test {

// A readable form of the file's protection, for failure messages.
std::string DescribeFileAccess(const std::u16string& path);
bool HasStateFileAccessList(const std::u16string& path);
// Makes the default protection of new files differ from the access list's.
void UseRestrictiveDefaultAccess();

}  // namespace qor::test
