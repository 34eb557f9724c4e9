// Something put in the way of the engine lock of a state path, so that
// initialisation cannot create or open it.
#pragma once

#include <cstdint>
#include <string>

namespace qor::test {

class LockBlocker {
public:
    LockBlocker() = default;
    ~LockBlocker();
    LockBlocker(const LockBlocker&) = delete;
    LockBlocker& operator=(const LockBlocker&) = delete;

    // Windows: an event under the lock's object name, which a mutex cannot
    // be created or opened over. Linux: a folder where the lock's file goes.
    bool Block(const std::u16string& lockName);

private:
    std::intptr_t handle_ = 0;
};

// The lock name of a full state path: separators, colons, full stops and
// blanks become underscores.
std::u16string LockNameOf(const std::u16string& statePath);

}  // namespace qor::test
