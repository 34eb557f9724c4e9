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

std::u16string LockNameOf(const std::u16string& statePath) {
    std::u16string name = statePath;
    for (char16_t& c : name) {
        if (c == u'\\' || c == u':' || c == u'.' || c == u' ') c = u'_';
    }
    return name;
}

}  // namespace qor::test
