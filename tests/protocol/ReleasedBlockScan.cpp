#include "protocol/ReleasedBlockScan.h"

#include <algorithm>
#include <mutex>

namespace qor::test {
namespace {

// The patterns live in C++ containers, whose memory comes from the C
// allocator, not from the heap functions being watched.
std::mutex watchLock;
std::vector<std::string> watched;
std::size_t holding = 0;

}  // namespace

void WatchReleasedBlocksFor(std::vector<std::string> patterns) {
    std::lock_guard<std::mutex> guard(watchLock);
    watched = std::move(patterns);
    holding = 0;
}

std::size_t ReleasedBlocksHoldingAPattern() {
    std::lock_guard<std::mutex> guard(watchLock);
    return holding;
}

void StopWatchingReleasedBlocks() { WatchReleasedBlocksFor({}); }

void ScanReleasedBlock(const void* block, std::size_t bytes) {
    std::lock_guard<std::mutex> guard(watchLock);
    const char* begin = static_cast<const char*>(block);
    for (const std::string& pattern : watched) {
        if (std::search(begin, begin + bytes, pattern.begin(), pattern.end()) != begin + bytes) {
            ++holding;
            return;
        }
    }
}

}  // namespace qor::test
