#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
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
    ClosePipes();
    if (process_ > 0 && !ended_) {
        const pid_t pid = static_cast<pid_t>(process_);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

void ChildProcess::ClosePipes() {
    for (std::intptr_t* end : {&toChild_, &fromChild_}) {
        if (*end != -1) close(static_cast<int>(*end));
        *end = -1;
    }
}

bool ChildProcess::Send(char byte) { return toChild_ != -1 && write(static_cast<int>(toChild_), &byte, 1) == 1; }

bool ChildProcess::Receive(std::uint32_t milliseconds, char* byte) {
    if (fromChild_ == -1) return false;
    pollfd ready{static_cast<int>(fromChild_), POLLIN, 0};
    const int timeout = milliseconds == kWaitForever ? -1 : static_cast<int>(milliseconds);
    if (poll(&ready, 1, timeout) != 1) return false;
    return read(static_cast<int>(fromChild_), byte, 1) == 1;
}

bool ChildProcess::Start(const std::string& name, const std::vector<std::string>& arguments, bool connectPipes) {
    std::string program;
    if (!OwnFolder(program)) return false;
    program += name;
    std::vector<std::string> all;
    all.push_back(program);
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ClosePipes();
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (connectPipes) {
        // A child that has ended must fail a send, not end this process.
        signal(SIGPIPE, SIG_IGN);
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
            for (int fd : {input[0], input[1], output[0], output[1]}) {
                if (fd != -1) close(fd);
            }
            posix_spawn_file_actions_destroy(&actions);
            return false;
        }
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        toChild_ = input[1];
        fromChild_ = output[0];
    }
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends belong to the child alone, so that its end closes ours.
    if (connectPipes) {
        close(input[0]);
        close(output[1]);
    }
    if (spawned != 0) {
        ClosePipes();
        return false;
    }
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

bool ChildProcess::Kill() {
    if (process_ <= 0 || ended_) return false;
    const pid_t pid = static_cast<pid_t>(process_);
    if (kill(pid, SIGKILL) != 0) return false;
    ended_ = waitpid(pid, nullptr, 0) == pid;
    return ended_;
}

}  // namespace qor::test
