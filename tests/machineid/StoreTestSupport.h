// What the store tests need from the platform: private stores where the
// platform allows them, and changes made from outside the library.
#pragma once

#include <string>

namespace qor::test {

// Linux: a scratch registry store and common application-data folder, set
// before the library first asks for them. Windows: nothing; the tests use
// the prefix's own registry and ProgramData folder.
void UseScratchStores();

// Deletes a value of a key below HKEY_LOCAL_MACHINE (32-bit view), from
// outside the registry layer.
void DeleteMachineValue(const std::u16string& keyPath, const std::u16string& name);

// Whether the file system keeps the hidden attribute.
bool KeepsHiddenAttribute();

}  // namespace qor::test
