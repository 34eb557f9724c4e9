// Arbitrary texts through the percent-encoding of free texts and into the
// report query, as the engine uses them: each field is encoded once, then
// the twelve pairs are built and signed. Checks:
// - the encoding keeps ASCII letters and digits and the letters and digits
//   the platform keeps beyond ASCII, and writes every other unit as "%" and
//   its low 8 bits in upper-case hexadecimal without leading zeros; the
//   counted and the zero-terminated forms agree up to the first zero unit;
// - the query is the twelve pairs in their order, every value complete, so
//   no text is cut or spills into another pair;
// - the signed form is the Base64 of the query's ANSI bytes, "&z=" and 40
//   lower-case hexadecimal digits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "protocol/QueryIdentity.h"
#include "protocol/QuerySignature.h"
#include "protocol/ReportQuery.h"
#include "protocol/UrlEncode.h"
#include "protocol/WideCharClass.h"
#include "runtime/strings/Base64.h"
#include "runtime/strings/TextEncoding.h"

using namespace qor;

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

bool IsAsciiAlnum(WideChar unit) {
    return (unit >= u'0' && unit <= u'9') || (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z');
}

void RequireEncodingOf(const WideChar* text, std::size_t length, const WideString& encoded) {
    std::size_t at = 0;
    const WideChar* out = encoded.Text();
    for (std::size_t i = 0; i < length; ++i) {
        const WideChar unit = text[i];
        if (IsAsciiAlnum(unit) || (unit >= 0x80 && IsWideAlnum(unit))) {
            Require(at < encoded.Length() && out[at++] == unit);
            continue;
        }
        const unsigned low = unit & 0xFFu;
        const char* digits = "0123456789ABCDEF";
        Require(at < encoded.Length() && out[at++] == u'%');
        if (low >= 16) Require(at < encoded.Length() && out[at++] == digits[low >> 4]);
        Require(at < encoded.Length() && out[at++] == digits[low & 15]);
    }
    Require(at == encoded.Length());
}

// Splits the input into `count` texts of UTF-16LE units at each 0xFF 0xFF pair.
std::vector<WideString> SplitTexts(const std::uint8_t* data, std::size_t size, std::size_t count) {
    std::vector<WideString> texts(count);
    std::size_t field = 0;
    for (std::size_t i = 0; i + 1 < size && field < count; i += 2) {
        const WideChar unit = static_cast<WideChar>(data[i] | (data[i + 1] << 8));
        if (unit == 0xFFFF) {
            ++field;
            continue;
        }
        Require(texts[field].AppendUnit(unit) == 0);
    }
    return texts;
}

WideString Encoded(const WideString& text) {
    WideString encoded;
    Require(UrlEncodeText(encoded, text) == 0);
    RequireEncodingOf(text.Text(), text.Length(), encoded);
    // The zero-terminated form stops at the first zero unit.
    std::size_t prefix = 0;
    while (prefix < text.Length() && text.Text()[prefix] != 0) ++prefix;
    WideString terminated;
    Require(UrlEncodeText(terminated, text.Text()) == 0);
    RequireEncodingOf(text.Text(), prefix, terminated);
    return encoded;
}

std::u16string Decimal(std::int32_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

std::u16string View(const WideString& text) { return std::u16string(text.Text(), text.Length()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    const std::int32_t action = static_cast<std::int32_t>(data[0] | (data[1] << 8) | (data[2] << 16) | (data[3] << 24));
    const std::int32_t usage = static_cast<std::int32_t>(data[4] | (data[5] << 8) | (data[6] << 16) | (data[7] << 24));
    const std::vector<WideString> texts = SplitTexts(data + 8, size - 8, 8);
    std::vector<WideString> fields;
    for (const WideString& text : texts) fields.push_back(Encoded(text));

    const QueryIdentity identity{fields[0], fields[1], fields[2], fields[3], fields[4]};
    const WideString& lic = fields[5];
    const WideString& components = fields[6];
    const WideString& description = fields[7];
    WideString query;
    Require(BuildReportQuery(identity, query, lic, components, usage, action, description) == 0);
    const std::u16string expected = u"v=00003&pid=" + View(fields[0]) + u"&pv=" + View(fields[1]) + u"&mid=" +
                                    View(fields[2]) + u"&lic=" + View(lic) + u"&components=" + View(components) +
                                    u"&os=" + View(fields[3]) + u"&model=PC&marketing_id=" + View(fields[4]) +
                                    u"&action=" + Decimal(action) + u"&desc=" + View(description) + u"&usage=" +
                                    Decimal(action == 0 ? usage : 0);
    Require(View(query) == expected);

    WideString signedQuery;
    Require(SignReportQuery(query, signedQuery) == 0);
    ByteString ansi;
    Require(WideToBytes(query.Text(), query.Length(), TextEncoding::Ansi, ansi) == 0);
    WideString base64;
    Require(Base64EncodeToString(ansi.Text(), ansi.Length(), base64) == 0);
    const std::u16string text = View(signedQuery);
    Require(text.size() == base64.Length() + 3 + 40 && text.compare(0, base64.Length(), View(base64)) == 0);
    Require(text.compare(base64.Length(), 3, u"&z=") == 0);
    for (std::size_t i = base64.Length() + 3; i < text.size(); ++i)
        Require((text[i] >= u'0' && text[i] <= u'9') || (text[i] >= u'a' && text[i] <= u'f'));
    return 0;
}
