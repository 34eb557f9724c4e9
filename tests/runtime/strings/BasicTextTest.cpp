#include <gtest/gtest.h>

#include <string>

#include "runtime/strings/WideString.h"

namespace qor {
namespace {

std::u16string Str(const WideString& s) { return std::u16string(s.Text(), s.Length()); }
std::u16string Units(std::size_t n, char16_t c = u'x') { return std::u16string(n, c); }

TEST(BasicText, EmptyStringsReadAsTheSharedEmptyText) {
    WideString a;
    WideString b;
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.Data(), nullptr);
    EXPECT_EQ(a.Text(), WideString::EmptyText());
    EXPECT_EQ(a.Text(), b.Text());
    EXPECT_EQ(a.Text()[0], 0);
    EXPECT_EQ(ByteString().Text()[0], 0);

    const WideString copy(a);
    EXPECT_TRUE(copy.IsEmpty());
    WideString fromNull(static_cast<const WideChar*>(nullptr));
    EXPECT_TRUE(fromNull.IsEmpty());
}

// Assignment is exact; the inline area holds up to 16 units with the terminator.
TEST(BasicText, AssignReservesExactly) {
    struct Case {
        std::size_t length;
        std::size_t capacity;
        bool inlineStorage;
    };
    const Case cases[] = {{1, 16, true}, {15, 16, true}, {16, 17, false}, {17, 18, false}, {300, 301, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        WideString s;
        const std::u16string text = Units(c.length);
        ASSERT_EQ(s.Assign(text.c_str()), 0);
        EXPECT_EQ(s.Capacity(), c.capacity);
        EXPECT_EQ(s.UsesInlineStorage(), c.inlineStorage);
        EXPECT_EQ(Str(s), text);
        EXPECT_EQ(s.Text()[c.length], 0);
    }
}

// Non-exact growth: 16 inline, then 129 units / 257 bytes, then by half again.
TEST(BasicText, NonExactReserveFollowsTheGrowthRule) {
    struct Case {
        std::size_t request;
        std::size_t wide;
        std::size_t bytes;
    };
    const Case cases[] = {{10, 16, 16},    {16, 16, 16},    {17, 129, 257},  {20, 129, 257}, {127, 129, 257},
                          {128, 192, 257}, {200, 300, 257}, {256, 384, 384}, {300, 450, 450}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        WideString w;
        ASSERT_EQ(w.Assign(u"abc"), 0);  // inline storage, which cannot grow
        ASSERT_EQ(w.Reserve(c.request, false), 0);
        EXPECT_EQ(w.Capacity(), c.wide);
        EXPECT_EQ(Str(w), u"abc");
        ByteString b;
        ASSERT_EQ(b.Assign("abc"), 0);
        ASSERT_EQ(b.Reserve(c.request, false), 0);
        EXPECT_EQ(b.Capacity(), c.bytes);
        EXPECT_EQ(std::string(b.Text()), "abc");
    }
}

// A heap block either grows in place to exactly the request or is replaced
// by one of the growth rule's size.
TEST(BasicText, HeapBlockGrowsInPlaceOrByTheRule) {
    WideString s;
    ASSERT_EQ(s.Assign(Units(20).c_str()), 0);
    const WideChar* before = s.Data();
    ASSERT_EQ(s.Reserve(40, false), 0);
    if (s.Data() == before) {
        EXPECT_EQ(s.Capacity(), 40u);
    } else {
        EXPECT_EQ(s.Capacity(), 129u);
    }
    EXPECT_EQ(Str(s), Units(20));
}

TEST(BasicText, SetLengthZeroMakesAOneUnitString) {
    WideString s;
    ASSERT_EQ(s.SetLength(0), 0);
    EXPECT_FALSE(s.IsEmpty());
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_EQ(s.Text(), s.Data());
    EXPECT_NE(s.Text(), WideString::EmptyText());
    EXPECT_EQ(s.Text()[0], 0);
}

TEST(BasicText, WritableBufferAndRecount) {
    WideString s;
    WideChar* buffer = nullptr;
    ASSERT_EQ(s.GetWritableBuffer(40, &buffer), 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(s.Length(), 40u);
    EXPECT_EQ(buffer[40], 0);
    // As a system call would: write a shorter text with its own zero.
    const std::u16string written = u"written by the system";
    written.copy(buffer, written.size());
    buffer[written.size()] = 0;
    ASSERT_EQ(s.SetLength(kToTerminator), 0);
    EXPECT_EQ(Str(s), written);

    // kToTerminator keeps the length and hands out the same storage.
    WideChar* again = nullptr;
    ASSERT_EQ(s.GetWritableBuffer(kToTerminator, &again), 0);
    EXPECT_EQ(again, buffer);
    EXPECT_EQ(s.Length(), written.size());

    // A storage without any zero recounts to its capacity less the terminator.
    ByteString b;
    char* bytes = nullptr;
    ASSERT_EQ(b.GetWritableBuffer(10, &bytes), 0);
    for (std::size_t i = 0; i < b.Capacity(); ++i) bytes[i] = 'z';
    ASSERT_EQ(b.SetLength(kToTerminator), 0);
    EXPECT_EQ(b.Length(), b.Capacity() - 1);
    EXPECT_EQ(b.Text()[b.Length()], 0);
}

TEST(BasicText, Erase) {
    struct Case {
        std::size_t position;
        std::size_t count;
        const char16_t* expected;
    };
    const Case cases[] = {{2, 2, u"abef"}, {2, kToTerminator, u"ab"}, {10, 2, u"abcdef"}, {4, 10, u"abcd"},
                          {0, 6, u""},     {5, 1, u"abcde"},          {0, 0, u"abcdef"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position * 100 + c.count);
        WideString s(u"abcdef");
        s.Erase(c.position, c.count);
        EXPECT_EQ(Str(s), c.expected);
        EXPECT_EQ(s.Text()[s.Length()], 0);
    }
    WideString empty;
    empty.Erase(0, 3);
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(BasicText, AppendGrowsAndAcceptsItsOwnText) {
    WideString s;
    std::u16string expected;
    for (int i = 0; i < 300; ++i) {
        const WideChar unit = static_cast<WideChar>(u'a' + i % 26);
        ASSERT_EQ(s.AppendUnit(unit), 0);
        expected.push_back(unit);
    }
    EXPECT_EQ(Str(s), expected);
    EXPECT_GE(s.Capacity(), 301u);

    // The source is the string itself and moves when the storage grows.
    WideString t(u"0123456789abcd");  // inline
    ASSERT_EQ(t.Append(t), 0);
    EXPECT_EQ(Str(t), u"0123456789abcd0123456789abcd");
    ASSERT_EQ(t.Append(t.Text() + 10, 4), 0);
    EXPECT_EQ(Str(t), u"0123456789abcd0123456789abcdabcd");

    // Assigning a part of its own text.
    ASSERT_EQ(t.Assign(t.Text() + 24), 0);
    EXPECT_EQ(Str(t), u"abcdabcd");
}

TEST(BasicText, ReleaseAndMove) {
    WideString inlineText(u"short");
    WideString moved(std::move(inlineText));
    EXPECT_EQ(Str(moved), u"short");
    EXPECT_TRUE(moved.UsesInlineStorage());
    EXPECT_TRUE(inlineText.IsEmpty());

    WideString heap(Units(50).c_str());
    const WideChar* block = heap.Data();
    WideString target(u"old");
    target = std::move(heap);
    EXPECT_EQ(target.Data(), block);
    EXPECT_EQ(Str(target), Units(50));

    target.Release();
    EXPECT_TRUE(target.IsEmpty());
    EXPECT_EQ(target.Data(), nullptr);
    EXPECT_EQ(target.Capacity(), 0u);
    ASSERT_EQ(target.Assign(u"again"), 0);
    EXPECT_TRUE(target.UsesInlineStorage());
}

// Requests beyond 32-bit counts fail without touching the string; the
// throwing forms carry the code.
TEST(BasicText, TooLargeRequestsFail) {
    // In a 32-bit process the largest 32-bit count is also kToTerminator.
    const std::size_t huge = kMaxTextUnits == kToTerminator ? kMaxTextUnits - 1 : kMaxTextUnits;
    WideString s(u"keep");
    EXPECT_EQ(s.SetLength(huge), rc::kOutOfMemory);
    EXPECT_EQ(Str(s), u"keep");
    EXPECT_EQ(s.Assign(u"x", huge), rc::kOutOfMemory);
    EXPECT_EQ(Str(s), u"keep");
    ByteString b("keep");
    EXPECT_EQ(b.Reserve(huge + 1 == 0 ? huge : huge + 1, false), rc::kOutOfMemory);
    EXPECT_EQ(std::string(b.Text()), "keep");
    try {
        WideString t(u"x", huge);
        FAIL() << "no exception";
    } catch (const QorException& e) {
        EXPECT_EQ(e.Code(), rc::kOutOfMemory);
    }
}

TEST(BasicText, AssignNullOrZeroEmptiesAndKeepsStorage) {
    WideString s(Units(40).c_str());
    const WideChar* block = s.Data();
    ASSERT_EQ(s.Assign(u"abc", 0), 0);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.Data(), block);
    ASSERT_EQ(s.Assign(u"abc"), 0);
    EXPECT_EQ(s.Data(), block);  // fits the block already held
    s = u"operator";
    EXPECT_EQ(Str(s), u"operator");
}

}  // namespace
}  // namespace qor
