#include <windows.h>

#include <string>

#include "runtime/folders/TestEnvironment.h"

namespace qor::test {
namespace {
std::wstring Widen(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }
}  // namespace

void SetVariable(const char* name, const char* value) {
    SetEnvironmentVariableW(Widen(name).c_str(), Widen(value).c_str());
}
void RemoveVariable(const char* name) { SetEnvironmentVariableW(Widen(name).c_str(), nullptr); }

}  // namespace qor::test
