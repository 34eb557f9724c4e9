#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "runtime/base/ScopedGeneric.h"

namespace qor {
namespace {

// Resources are numbers; 0 is none. Every free is logged, and a free of a
// value listed in `refused` fails once.
struct LoggedTraits {
    static std::vector<int>& Freed() {
        static std::vector<int> freed;
        return freed;
    }
    static int& Refused() {
        static int refused = 0;
        return refused;
    }
    static int InvalidValue() noexcept { return 0; }
    static ResultCode Free(int value) noexcept {
        Freed().push_back(value);
        if (value == Refused()) {
            Refused() = 0;
            return rc::kInvalidHandle;
        }
        return 0;
    }
};
using Scoped = ScopedGeneric<int, LoggedTraits>;

class ScopedGenericTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoggedTraits::Freed().clear();
        LoggedTraits::Refused() = 0;
    }
    static const std::vector<int>& Freed() { return LoggedTraits::Freed(); }
};

TEST_F(ScopedGenericTest, EachResourceIsFreedExactlyOnceByItsLastOwner) {
    {
        Scoped a(1);
        Scoped b(std::move(a));  // a gives it up
        EXPECT_FALSE(a.IsValid());
        EXPECT_EQ(b.Get(), 1);
        Scoped c(2);
        c = std::move(b);  // c frees 2, takes 1
        EXPECT_EQ(Freed(), std::vector<int>{2});
        Scoped& same = c;
        c = std::move(same);  // no effect on itself
        EXPECT_EQ(c.Get(), 1);
        c.Reset(3);  // frees 1
        EXPECT_EQ(Freed(), (std::vector<int>{2, 1}));
        Scoped d(4);
        const int released = d.Release();  // the caller owns it now
        EXPECT_EQ(released, 4);
        EXPECT_FALSE(d.IsValid());
    }
    EXPECT_EQ(Freed(), (std::vector<int>{2, 1, 3}));
}

TEST_F(ScopedGenericTest, AFailedCloseKeepsOwningAndReportsTheFailure) {
    Scoped empty;
    EXPECT_EQ(empty.Close(), 0);
    {
        Scoped held(5);
        LoggedTraits::Refused() = 5;
        EXPECT_EQ(held.Close(), rc::kInvalidHandle);
        EXPECT_TRUE(held.IsValid());
        EXPECT_EQ(held.Close(), 0);  // the second attempt succeeds
        EXPECT_FALSE(held.IsValid());
    }
    EXPECT_EQ(Freed(), (std::vector<int>{5, 5}));
}

TEST(ScopedGenericDeathTest, ResettingToTheOwnedValueIsAProgrammingError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Scoped held(6);
            held.Reset(6);
        },
        "");
}

}  // namespace
}  // namespace qor
