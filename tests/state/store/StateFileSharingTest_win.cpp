// Windows only: while the store has its file open, for loading or saving,
// others may read it but not write it.
#include <gtest/gtest.h>

#include "StateTestSupport.h"
#include "state/StateFileIo.h"
#include "support/SecondOpen_win.h"

namespace qor {
namespace {

using StateFileSharing = test::StateFileTest;

TEST_F(StateFileSharing, OpenForLoadingOrSavingDeniesWriters) {
    for (const StateFileMode mode : {StateFileMode::Read, StateFileMode::Write}) {
        FileStream file;
        ASSERT_EQ(OpenStateFile(file, path_, false, mode), 0);
        const std::u16string path = file_.u16string();
        EXPECT_EQ(test::SecondOpenError(path, GENERIC_WRITE), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(test::SecondOpenError(path, GENERIC_READ), static_cast<DWORD>(ERROR_SUCCESS));
    }
}

}  // namespace
}  // namespace qor
