// The outside look on Linux: the store's directories and value files, read
// directly.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "runtime/registry/RegistryTestSupport.h"

namespace qor::test {
namespace {

std::string& StateDirectory() {
    static std::string directory;
    return directory;
}

std::string StorePath(const std::string& path) {
    std::string out = StateDirectory() + "/qorrl/registry/";
    for (char c : path) out += c == '\\' ? '/' : c;
    return out;
}

}  // namespace

void UseTestRegistryRoots() {
    if (!StateDirectory().empty()) return;
    char pattern[] = "/tmp/qor-registry-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    StateDirectory() = pattern;
    setenv("XDG_STATE_HOME", pattern, 1);
    setenv("QORRL_REGISTRY_ROOT", (StateDirectory() + "/machine").c_str(), 1);
}

bool UserKeyExistsOutside(const std::string& path) {
    struct stat info;
    return stat(StorePath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string UserValueOutside(const std::string& path, const std::string& name) {
    std::ifstream file(StorePath(path) + "/=" + name, std::ios::binary);
    if (!file) return std::string();
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 4) return std::string();
    const unsigned type = static_cast<unsigned char>(bytes[0]);
    const std::string data = bytes.substr(4);
    if (type == 1) {
        std::string text;
        for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
            if (data[i] == 0 && data[i + 1] == 0) break;
            text += data[i];
        }
        return "REG_SZ " + text;
    }
    if (type == 5 && data.size() == 4) {
        char hex[16];
        const auto* b = reinterpret_cast<const unsigned char*>(data.data());
        snprintf(hex, sizeof(hex), "0x%02x%02x%02x%02x", b[3], b[2], b[1], b[0]);
        return std::string("REG_DWORD_BIG_ENDIAN ") + hex;
    }
    return "type " + std::to_string(type);
}

}  // namespace qor::test
