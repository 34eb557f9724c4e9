#include "protocol/QuerySignature.h"

#include "QorBuildSettings.h"
#include "protocol/QueryPairs.h"
#include "runtime/crypto/TextDigests.h"
#include "runtime/errors/QorException.h"
#include "runtime/format/Formatter.h"
#include "runtime/strings/Base64.h"
#include "runtime/strings/TextEncoding.h"
#include "runtime/strings/WipeText.h"

namespace qor {

namespace {

constexpr std::size_t kSigningTextLength = 39;

}  // namespace

// Checked at run time as well, so that a wrong value never produces digests
// that the server cannot verify.
bool SigningTextIsValid() noexcept {
    std::size_t n = 0;
    for (; settings::kSigningText[n] != 0; ++n) {
        const unsigned char c = static_cast<unsigned char>(settings::kSigningText[n]);
        if (c < 0x20 || c > 0x7E) return false;
    }
    return n == kSigningTextLength;
}

ResultCode AppendExpiryFlag(WideString& query, std::int32_t expired) noexcept {
    return CatchResult([&]() -> ResultCode {
        const WideString copy(query);
        return FormatWide(query, u"%s&%hs=%d", copy.Text(), kExpiryPairKey, (expired & 0xFF) != 0 ? 1 : 0);
    });
}

ResultCode SignReportQuery(const WideString& query, WideString& signedQuery) noexcept {
    if (!SigningTextIsValid()) return rc::kInvalidParameter;
    return CatchResult([&]() -> ResultCode {
        // A: the query in the ANSI code page, without a terminator.
        ByteString ansi;
        ResultCode r = 0;
        if (query.Length() != 0) r = WideToBytes(query.Text(), query.Length(), TextEncoding::Ansi, ansi);
        if (r < 0) return r;

        // B: its Base64 form.
        WideString base64;
        r = Base64EncodeToString(ansi.Text(), ansi.Length(), base64);
        if (r < 0) return r;

        // C = B followed by the signing text; D = its SHA-1 in hexadecimal.
        // Reserved at its full size first, so that it never moves and leaves
        // an unwiped block behind; wiped however the signing ends.
        WideString input;
        const WipeOnExit<WideString> wipeInput(input);
        r = input.Reserve(base64.Length() + kSigningTextLength + 1, true);
        if (r < 0) return r;
        r = input.Assign(base64);
        if (r < 0) return r;
        for (std::size_t i = 0; i < kSigningTextLength; ++i) {
            r = input.AppendUnit(static_cast<WideChar>(settings::kSigningText[i]));
            if (r < 0) return r;
        }
        const WideString digest = Sha1HexOfText(input.Text(), input.Length());

        return FormatWide(signedQuery, u"%s&z=%s", base64.Text(), digest.Text());
    });
}

}  // namespace qor
