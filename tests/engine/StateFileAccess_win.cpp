#include "engine/StateFileAccess.h"

#include "support/AccessListText_win.h"

namespace qor::test {

std::string DescribeFileAccess(const std::u16string& path) { return FileAccessListText(path); }

// Windows keeps the list as given. Wine keeps a file's protection as POSIX
// permission bits and reads back a list made from them: the state file's
// list grants everyone nothing, so the entry for everyone that a file with
// default security shows is gone.
bool HasStateFileAccessList(const std::u16string& path) {
    const std::string list = DescribeFileAccess(path);
    return list == "D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;BU)" ||
           (list.rfind("D:", 0) == 0 && list.find(";;;WD)") == std::string::npos);
}

void UseRestrictiveDefaultAccess() {}

}  // namespace qor::test
