#include "support/ChildProcess.h"

#include <windows.h>

namespace qor::test {
namespace {

HANDLE Process(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::wstring Widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

// The folder of the running program, with its trailing separator.
bool OwnFolder(std::wstring& folder) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    folder.assign(self, n);
    folder.erase(folder.find_last_of(L"\\/") + 1);
    return true;
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (process_ != -1) {
        if (!ended_) TerminateProcess(Process(process_), 1);
        CloseHandle(Process(process_));
    }
}

bool ChildProcess::Start(const std::string& name, const std::vector<std::string>& arguments) {
    std::wstring program;
    if (!OwnFolder(program)) return false;
    program += Widen(name) + L".exe";
    // Arguments hold no quotes or trailing backslashes: quoting each is enough.
    std::wstring commandLine = L"\"" + program + L"\"";
    for (const std::string& a : arguments) commandLine += L" \"" + Widen(a) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
        return false;
    }
    CloseHandle(info.hThread);
    process_ = reinterpret_cast<std::intptr_t>(info.hProcess);
    ended_ = false;
    return true;
}

bool ChildProcess::Wait(std::uint32_t milliseconds, std::uint32_t* exitCode) {
    // kWaitForever is the system's INFINITE.
    if (WaitForSingleObject(Process(process_), milliseconds) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    if (!GetExitCodeProcess(Process(process_), &code)) return false;
    ended_ = true;
    *exitCode = code;
    return true;
}

}  // namespace qor::test
