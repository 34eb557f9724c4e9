#include "ChildProcess.h"

#include <windows.h>

namespace qor::test {
namespace {

std::wstring Widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

}  // namespace

bool StartHelper(const std::string& name, const std::vector<std::string>& arguments, ChildProcess& child) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    std::wstring program(self, n);
    program = program.substr(0, program.find_last_of(L"\\/") + 1) + Widen(name) + L".exe";

    // Arguments hold no quotes or trailing backslashes: quoting each is enough.
    std::wstring commandLine = L"\"" + program + L"\"";
    for (const auto& a : arguments) commandLine += L" \"" + Widen(a) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return false;
    CloseHandle(info.hThread);
    child.handle = reinterpret_cast<std::intptr_t>(info.hProcess);
    return true;
}

int WaitForChild(ChildProcess& child) {
    HANDLE process = reinterpret_cast<HANDLE>(child.handle);
    if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    const BOOL ok = GetExitCodeProcess(process, &code);
    CloseHandle(process);
    child.handle = -1;
    return ok ? static_cast<int>(code) : -1;
}

}  // namespace qor::test
