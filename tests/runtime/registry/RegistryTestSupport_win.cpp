// The outside look on Windows: the system's reg tool, run as a child process
// in the same prefix, its output read through a pipe.
#include <windows.h>

#include <string>

#include "runtime/registry/RegTool_win.h"
#include "runtime/registry/RegistryTestSupport.h"

namespace qor::test {
namespace {}  // namespace

bool RunReg(const std::string& arguments, std::string& output, DWORD& exitCode) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring program = std::wstring(system) + L"\\reg.exe";
    std::wstring commandLine = L"reg.exe " + std::wstring(arguments.begin(), arguments.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &startup, &info);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return false;
    }
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got != 0) output.append(buffer, got);
    CloseHandle(readEnd);
    const bool ended = WaitForSingleObject(info.hProcess, 10000) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(info.hProcess, 1);
    GetExitCodeProcess(info.hProcess, &exitCode);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return ended;
}

namespace {

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

void UseTestRegistryRoots() {}

bool UserKeyExistsOutside(const std::string& path) {
    std::string output;
    DWORD exitCode = 1;
    return RunReg("query \"HKCU\\" + path + "\"", output, exitCode) && exitCode == 0;
}

std::string UserValueOutside(const std::string& path, const std::string& name) {
    std::string output;
    DWORD exitCode = 1;
    if (!RunReg("query \"HKCU\\" + path + "\" /v \"" + name + "\"", output, exitCode) || exitCode != 0) {
        return std::string();
    }
    // A value line: "    <name>    <type>    <data>".
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        const std::string prefix = "    " + name + "    ";
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = line.substr(prefix.size());
        const std::size_t gap = rest.find("    ");
        if (gap == std::string::npos) return Trim(rest);
        return rest.substr(0, gap) + " " + Trim(rest.substr(gap + 4));
    }
    return std::string();
}

}  // namespace qor::test
