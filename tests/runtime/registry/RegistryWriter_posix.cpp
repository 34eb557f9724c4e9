// Helper for the store test: writes one value again and again, each time
// filled with one letter, so that a reader can tell a torn value.
// Arguments: state directory, key path below HKEY_CURRENT_USER, letter, count.
#include <cstdlib>
#include <string>

#include "runtime/registry/RegKey.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    setenv("XDG_STATE_HOME", argv[1], 1);
    qor::WideString path;
    for (const char* p = argv[2]; *p; ++p) path.AppendUnit(static_cast<qor::WideChar>(*p));
    qor::RegKey key(qor::regroot::kCurrentUser);
    if (key.OpenOrCreate(path.Text()) < 0) return 3;
    const std::string data(4000, argv[3][0]);
    for (int i = 0, count = std::atoi(argv[4]); i < count; ++i) {
        if (key.WriteValue(u"shared", qor::regtype::kBinary, data.data(), static_cast<std::uint32_t>(data.size())) <
            0) {
            return 4;
        }
    }
    return 0;
}
