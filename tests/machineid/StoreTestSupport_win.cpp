#include "StoreTestSupport.h"

#include <windows.h>

namespace qor::test {

void UseScratchStores() {}

void DeleteMachineValue(const std::u16string& keyPath, const std::u16string& name) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<const wchar_t*>(keyPath.c_str()), 0,
                      KEY_SET_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) {
        return;
    }
    RegDeleteValueW(key, reinterpret_cast<const wchar_t*>(name.c_str()));
    RegCloseKey(key);
}

bool KeepsHiddenAttribute() { return true; }

}  // namespace qor::test
