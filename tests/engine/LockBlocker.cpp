#include "LockBlocker.h"

namespace qor::test {

std::u16string LockNameOf(const std::u16string& statePath) {
    std::u16string name = statePath;
    for (char16_t& c : name) {
        if (c == u'\\' || c == u':' || c == u'.' || c == u' ') c = u'_';
    }
    return name;
}

}  // namespace qor::test
