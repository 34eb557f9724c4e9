#include "runtime/sync/TestProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "runtime/sync/NamedMutex_posix.h"

extern char** environ;

namespace qor::test {

std::uint32_t EscapedExceptionExitStatus() { return 255; }

void PrepareChildProcess() {}

std::uint32_t CurrentProcessId() { return static_cast<std::uint32_t>(getpid()); }

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool ChildProcess::Start(const std::vector<std::string>& arguments) {
    std::vector<std::string> all;
    all.push_back(QOR_SYNC_CHILD_PATH);
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    pid_ = pid;
    return true;
}

bool ChildProcess::Wait(std::uint32_t milliseconds, std::uint32_t* exitCode) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            ended_ = true;
            *exitCode = WIFEXITED(status) ? static_cast<std::uint32_t>(WEXITSTATUS(status))
                                          : 0x80000000u | static_cast<std::uint32_t>(WTERMSIG(status));
            return true;
        }
        if (r < 0 || std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void ForgetNamedMutex(const std::string& name) {
    const WideString wide = Wide(name);
    shm_unlink(SharedObjectNameForMutex(wide.Text(), wide.Length()).c_str());
}

}  // namespace qor::test
