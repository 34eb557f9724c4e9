// Test builds only: this program's process-heap functions look into every
// block released through them for texts that must never be left behind in
// freed memory (the library's secrets).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qor::test {

// From now on, counts the released blocks that hold any of the byte
// patterns; the count starts at zero.
void WatchReleasedBlocksFor(std::vector<std::string> patterns);
std::size_t ReleasedBlocksHoldingAPattern();
void StopWatchingReleasedBlocks();

// Searches one block that is about to be released (used by the heap halves).
void ScanReleasedBlock(const void* block, std::size_t bytes);

}  // namespace qor::test
