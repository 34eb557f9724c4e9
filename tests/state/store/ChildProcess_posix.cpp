#include "ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <climits>

namespace qor::test {

bool StartHelper(const std::string& name, const std::vector<std::string>& arguments, ChildProcess& child) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return false;
    std::string program(self, static_cast<std::size_t>(n));
    program = program.substr(0, program.rfind('/') + 1) + name;

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    child.handle = pid;
    return true;
}

int WaitForChild(ChildProcess& child) {
    int status = 0;
    if (waitpid(static_cast<pid_t>(child.handle), &status, 0) < 0) return -1;
    child.handle = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qor::test
