// The environment on Linux: the C library's, in UTF-8; references use the
// same "%NAME%" form as the values the library reads from its store.
#include "runtime/environment/Environment.h"

#include <cstdlib>

#include "runtime/errors/AssertFailed.h"
#include "runtime/strings/TextEncoding.h"

namespace qor {
namespace {

constexpr std::size_t kMaxNameUnits = 32766;

// The value of the variable named by `name` (count units); false when it is
// missing or the name cannot be a variable's.
bool LookUp(const WideChar* name, std::size_t count, const char*& value) noexcept {
    ByteString bytes;
    if (count == 0 || WideToBytes(name, count, TextEncoding::Utf8, bytes) < 0) return false;
    for (std::size_t i = 0; i < bytes.Length(); ++i) {
        if (bytes.Text()[i] == '=' || bytes.Text()[i] == 0) return false;
    }
    value = std::getenv(bytes.Text());
    return value != nullptr;
}

}  // namespace

ResultCode ReadEnvironmentVariable(const WideChar* name, WideString& out) noexcept {
    QOR_CHECK(name != nullptr);
    const std::size_t length = TextLength(name);
    QOR_CHECK(length != 0 && length <= kMaxNameUnits);
    const char* value = nullptr;
    if (!LookUp(name, length, value) || value[0] == 0) {
        out.Release();
        return rc::kEnvironmentEmpty;
    }
    return BytesToWide(value, kToTerminator, TextEncoding::Utf8, out);
}

ResultCode ExpandEnvironmentText(const WideChar* text, WideString& out) noexcept {
    if (text == nullptr) text = u"";
    const std::size_t length = TextLength(text);
    WideString result;
    std::size_t i = 0;
    while (i < length) {
        std::size_t close = length;
        if (text[i] == u'%') {
            for (std::size_t j = i + 1; j < length; ++j) {
                if (text[j] == u'%') {
                    close = j;
                    break;
                }
            }
        }
        const char* value = nullptr;
        ResultCode r = 0;
        if (close < length && LookUp(text + i + 1, close - i - 1, value)) {
            WideString decoded;
            if (value[0] != 0) r = BytesToWide(value, kToTerminator, TextEncoding::Utf8, decoded);
            if (r < 0) return r;
            r = result.Append(decoded);
            i = close + 1;
        } else {
            r = result.AppendUnit(text[i]);
            ++i;
        }
        if (r < 0) return r;
    }
    out = static_cast<WideString&&>(result);
    return 0;
}

}  // namespace qor
