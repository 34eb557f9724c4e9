// A helper program started by a test as a second process: it sits beside
// the running test program, and a child still running when its holder goes
// is ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qor::test {

class ChildProcess {
public:
    static constexpr std::uint32_t kWaitForever = 0xFFFFFFFFu;

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the helper `name` (without extension) from the test program's
    // own folder; arguments are UTF-8. False when it cannot start.
    bool Start(const std::string& name, const std::vector<std::string>& arguments);
    // Waits for the end; false on time-out or failure. `exitCode` receives
    // the exit status (on POSIX systems 0x80000000 plus the signal number for
    // a child ended by a signal).
    bool Wait(std::uint32_t milliseconds, std::uint32_t* exitCode);

private:
    std::intptr_t process_ = -1;  // the process handle (Windows) or id
    bool ended_ = false;
};

}  // namespace qor::test
