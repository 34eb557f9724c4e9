#include <gtest/gtest.h>

#include "runtime/crypto/TextDigests.h"

namespace qor {
namespace {

// The ANSI form here is UTF-8, which a lone surrogate cannot be converted to:
// the conversion's failure comes out as an exception carrying its result.
TEST(TextDigests, FailedConversionThrowsItsResult) {
    const WideChar lone[] = {u'a', 0xD800, u'b', 0};
    for (auto digest : {&Sha1HexOfText, &Md5HexOfText, &Crc32HexOfText}) {
        try {
            digest(lone, kToTerminator);
            ADD_FAILURE() << "no exception";
        } catch (const QorException& e) {
            EXPECT_EQ(e.Code(), rc::kInvalidData);
        }
    }
    EXPECT_THROW(Crc32OfText(lone), QorException);
}

}  // namespace
}  // namespace qor
