#include <windows.h>

#include "LockBlocker.h"

namespace qor::test {

LockBlocker::~LockBlocker() {
    if (handle_ != 0) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool LockBlocker::Block(const std::u16string& lockName) {
    const std::u16string name = u"Global\\" + lockName;
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, reinterpret_cast<const wchar_t*>(name.c_str()));
    if (event == nullptr) return false;
    handle_ = reinterpret_cast<std::intptr_t>(event);
    return true;
}

}  // namespace qor::test
