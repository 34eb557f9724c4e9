#include "support/ChildProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <thread>

extern char** environ;

namespace qor::test {
namespace {

// The folder of the running program, with its trailing '/'.
bool OwnFolder(std::string& folder) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return false;
    folder.assign(self, static_cast<std::size_t>(n));
    folder.erase(folder.rfind('/') + 1);
    return true;
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (process_ > 0 && !ended_) {
        const pid_t pid = static_cast<pid_t>(process_);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

bool ChildProcess::Start(const std::string& name, const std::vector<std::string>& arguments) {
    std::string program;
    if (!OwnFolder(program)) return false;
    program += name;
    std::vector<std::string> all;
    all.push_back(program);
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    process_ = pid;
    ended_ = false;
    return true;
}

bool ChildProcess::Wait(std::uint32_t milliseconds, std::uint32_t* exitCode) {
    const pid_t pid = static_cast<pid_t>(process_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            ended_ = true;
            *exitCode = WIFEXITED(status) ? static_cast<std::uint32_t>(WEXITSTATUS(status))
                                          : 0x80000000u | static_cast<std::uint32_t>(WTERMSIG(status));
            return true;
        }
        if (r < 0) return false;
        if (milliseconds != kWaitForever && std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace qor::test
