// What the registry tests need from the platform: a private place for the
// keys, and a look at them from outside the layer (the system's reg tool on
// Windows, the store's files on Linux).
#pragma once

#include <string>

namespace qor::test {

// Points the user root somewhere private (Linux); nothing on Windows, where
// the tests use a key of their own below HKEY_CURRENT_USER.
void UseTestRegistryRoots();

// Whether HKEY_CURRENT_USER\<path> exists, seen from outside the layer.
bool UserKeyExistsOutside(const std::string& path);

// The value's type name and data as the outside look shows them
// ("REG_SZ hello", "REG_DWORD_BIG_ENDIAN 0x12345678"); empty when absent.
std::string UserValueOutside(const std::string& path, const std::string& name);

}  // namespace qor::test
