// The installation GUID's text, against digests computed outside the library.
#include <gtest/gtest.h>

#include <string>

#include "machineid/InstallationGuid.h"
#include "support/AsciiText.h"

namespace qor {
namespace {

using test::AsciiNarrow;

TEST(InstallationGuid, DigestOfTheSharedTextAndTheInstallDateInUpperCaseWithHyphens) {
    const std::uint32_t zero = 0, date = 1234567890, largest = 0xFFFFFFFFu;
    struct Case {
        const std::uint32_t* installDate;
        const char* guid;
    };
    const Case cases[] = {
        {nullptr, "78880012-6286-941B-9606-E55F1AB05A34"},  // the key did not open
        {&zero, "AC2D9C22-2F6C-47A5-B517-6A497DD39C43"},    // no value: 0
        {&date, "7AABE631-C21F-3447-DA41-1F6E67151C57"},
        {&largest, "767B22FD-484F-B416-8917-0B0BE8B971E5"},  // unsigned decimal
    };
    for (const Case& c : cases) EXPECT_EQ(AsciiNarrow(InstallationGuidFor(c.installDate)), c.guid);
}

}  // namespace
}  // namespace qor
