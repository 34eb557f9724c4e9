// A helper program started by a test as a second process: it sits beside
// the running test program, and a child still running when its holder goes
// is ended. On request its standard input and output become pipes to the
// test, so that the two processes can hand over single bytes: a hand-shake
// that never depends on timing.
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
    bool Start(const std::string& name, const std::vector<std::string>& arguments, bool connectPipes = false);
    // With pipes: writes one byte to the child's standard input.
    bool Send(char byte);
    // With pipes: reads one byte of the child's standard output; false on
    // time-out or when the child closed it (or ended) first.
    bool Receive(std::uint32_t milliseconds, char* byte);
    // Waits for the end; false on time-out or failure. `exitCode` receives
    // the exit status (on POSIX systems 0x80000000 plus the signal number for
    // a child ended by a signal).
    bool Wait(std::uint32_t milliseconds, std::uint32_t* exitCode);
    // Ends the child at once, as a crash or the task manager would (SIGKILL,
    // TerminateProcess), and waits for its end.
    bool Kill();

private:
    void ClosePipes();

    std::intptr_t process_ = -1;  // the process handle (Windows) or id
    std::intptr_t toChild_ = -1;  // the pipe ends this process keeps (handles or descriptors)
    std::intptr_t fromChild_ = -1;
    bool ended_ = false;
};

}  // namespace qor::test
