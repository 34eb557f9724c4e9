// The mapping of mutex names to shared-memory object names on Linux.
#include <gtest/gtest.h>
#include <limits.h>

#include "runtime/sync/MutexHolder.h"
#include "runtime/sync/NamedMutex_posix.h"
#include "runtime/sync/TestProcess.h"
#include "support/NamedObjects.h"

namespace qor {
namespace {

std::string Map(const WideString& name) { return SharedObjectNameForMutex(name.Text(), name.Length()); }

TEST(SharedMutexName, ReadableNamesStayReadableAndOthersAreEscaped) {
    const struct {
        const char16_t* name;
        const char* expected;
    } cases[] = {
        {u"Lock-1.a", "/qor-Lock-1.a"},       {u"a/b", "/qor-a_002fb"},
        {u"a_002fb", "/qor-a_005f002fb"},  // '_' is escaped itself, so the two never meet
        {u"\u00e9\u4e2d", "/qor-_00e9_4e2d"}, {u"..", "/qor-.."},
    };
    for (const auto& c : cases) EXPECT_EQ(Map(WideString(c.name)), c.expected);
}

TEST(SharedMutexName, LongNamesAreCutAndHashedTheSameWayEveryTime) {
    WideString a;
    WideString b;
    for (int i = 0; i < 600; ++i) {
        a.AppendUnit(u'\\');
        b.AppendUnit(u'\\');
    }
    b.AppendUnit(u'x');
    const std::string mappedA = Map(a);
    EXPECT_EQ(mappedA.size(), static_cast<std::size_t>(NAME_MAX + 1));
    EXPECT_EQ(mappedA, Map(a));
    EXPECT_NE(mappedA, Map(b));
    EXPECT_EQ(mappedA.find('/', 1), std::string::npos);
}

TEST(SharedMutexName, LongNamedMutexIsShared) {
    std::string name = test::UniqueName("long");
    name.append(400, 'n');
    MutexHolder first;
    MutexHolder second;
    ASSERT_EQ(first.CreateNamed(test::Wide(name)), 0);
    EXPECT_EQ(second.CreateNamed(test::Wide(name)), rc::kObjectExisted);
    test::ForgetNamedMutex(name);
}

}  // namespace
}  // namespace qor
