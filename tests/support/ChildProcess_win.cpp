#include "support/ChildProcess.h"

#include <windows.h>

namespace qor::test {
namespace {

HANDLE Process(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t FromHandle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// A pipe whose one end (`inherited`) the child receives; the other stays here.
bool CreateChildPipe(HANDLE* read, HANDLE* write, bool childReads) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(read, write, &inheritable, 0)) return false;
    SetHandleInformation(childReads ? *write : *read, HANDLE_FLAG_INHERIT, 0);
    return true;
}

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
    ClosePipes();
    if (process_ != -1) {
        if (!ended_) TerminateProcess(Process(process_), 1);
        CloseHandle(Process(process_));
    }
}

void ChildProcess::ClosePipes() {
    for (std::intptr_t* end : {&toChild_, &fromChild_}) {
        if (*end != -1) CloseHandle(AsHandle(*end));
        *end = -1;
    }
}

bool ChildProcess::Send(char byte) {
    DWORD written = 0;
    return toChild_ != -1 && WriteFile(AsHandle(toChild_), &byte, 1, &written, nullptr) && written == 1;
}

bool ChildProcess::Receive(std::uint32_t milliseconds, char* byte) {
    if (fromChild_ == -1) return false;
    // Anonymous pipes cannot be waited on: look for data until it is there,
    // the writer has gone or the time is up.
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(AsHandle(fromChild_), nullptr, 0, nullptr, &available, nullptr)) return false;
        if (available > 0) {
            DWORD read = 0;
            return ReadFile(AsHandle(fromChild_), byte, 1, &read, nullptr) && read == 1;
        }
        if (GetTickCount64() >= deadline) return false;
        Sleep(1);
    }
}

bool ChildProcess::Start(const std::string& name, const std::vector<std::string>& arguments, bool connectPipes) {
    std::wstring program;
    if (!OwnFolder(program)) return false;
    program += Widen(name) + L".exe";
    // Arguments hold no quotes or trailing backslashes: quoting each is enough.
    std::wstring commandLine = L"\"" + program + L"\"";
    for (const std::string& a : arguments) commandLine += L" \"" + Widen(a) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    ClosePipes();
    HANDLE childInput = nullptr;
    HANDLE childOutput = nullptr;
    if (connectPipes) {
        HANDLE ours = nullptr;
        if (!CreateChildPipe(&childInput, &ours, true)) return false;
        toChild_ = FromHandle(ours);
        if (!CreateChildPipe(&ours, &childOutput, false)) {
            CloseHandle(childInput);
            ClosePipes();
            return false;
        }
        fromChild_ = FromHandle(ours);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = childInput;
        startup.hStdOutput = childOutput;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, connectPipes ? TRUE : FALSE,
                                        0, nullptr, nullptr, &startup, &info);
    // The child's ends belong to the child alone, so that its end closes ours.
    if (connectPipes) {
        CloseHandle(childInput);
        CloseHandle(childOutput);
    }
    if (!started) {
        ClosePipes();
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

bool ChildProcess::Kill() {
    if (process_ == -1 || ended_) return false;
    if (!TerminateProcess(Process(process_), 0xDEAD)) return false;
    ended_ = WaitForSingleObject(Process(process_), INFINITE) == WAIT_OBJECT_0;
    return ended_;
}

}  // namespace qor::test
