#include "runtime/sync/TestProcess.h"

#include <windows.h>

namespace qor::test {
namespace {

std::wstring ToWide(const std::string& text) {
    std::wstring out;
    for (char c : text) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return out;
}

// The build gives the helper's path as the build host sees it; under Wine a
// host path starting with '/' is reached through drive Z:.
std::wstring ChildPath() {
    std::wstring path = ToWide(QOR_SYNC_CHILD_PATH);
    if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path;
}

}  // namespace

std::uint32_t EscapedExceptionExitStatus() { return 0xFFFFFFFFu; }

// The process's top-level filter, which the system's unhandled-exception
// filter consults first, asks for the handler: no debugger is started, and
// the thread's frame ends the process.
LONG WINAPI AskForTheHandler(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

void PrepareChildProcess() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(AskForTheHandler);
}

std::uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

ChildProcess::~ChildProcess() {
    if (process_ != nullptr) {
        if (!ended_) TerminateProcess(process_, 1);
        CloseHandle(process_);
    }
}

bool ChildProcess::Start(const std::vector<std::string>& arguments) {
    const std::wstring path = ChildPath();
    std::wstring commandLine = L"\"" + path + L"\"";
    for (const std::string& a : arguments) commandLine += L" \"" + ToWide(a) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
        return false;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    return true;
}

bool ChildProcess::Wait(std::uint32_t milliseconds, std::uint32_t* exitCode) {
    if (WaitForSingleObject(process_, milliseconds) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    ended_ = true;
    *exitCode = code;
    return true;
}

void ForgetNamedMutex(const std::string&) {}

}  // namespace qor::test
