#include "StoreTestSupport.h"

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "runtime/registry/RegistryTestSupport.h"

namespace qor::test {

void UseScratchStores() {
    UseTestRegistryRoots();
    static bool done = false;
    if (done) return;
    char pattern[] = "/tmp/qor-common-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    setenv("ALLUSERSPROFILE", pattern, 1);
    done = true;
}

void DeleteMachineValue(const std::u16string& keyPath, const std::u16string& name) {
    std::string path = getenv("QORRL_REGISTRY_ROOT");
    path += '/';
    for (char16_t c : keyPath) path += c == u'\\' ? '/' : static_cast<char>(c);
    path += "/=";
    for (char16_t c : name) path += static_cast<char>(c);
    unlink(path.c_str());
}

bool KeepsHiddenAttribute() { return false; }

}  // namespace qor::test
