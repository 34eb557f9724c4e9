// Starts helper programs that sit beside the running test program and waits
// for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qor::test {

struct ChildProcess {
    std::intptr_t handle = -1;
};

// `name` without extension; arguments are UTF-8. False when it cannot start.
bool StartHelper(const std::string& name, const std::vector<std::string>& arguments, ChildProcess& child);
// The exit code, or -1 when the wait fails.
int WaitForChild(ChildProcess& child);

}  // namespace qor::test
