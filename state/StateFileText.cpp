// The lines of the state file, each formatted on its own and converted to the
// ANSI code page, and the escaped form of attribute values in them.
#include "state/StateFileText.h"

#include <cstdarg>

#include "runtime/format/Formatter.h"
#include "runtime/strings/TextEncoding.h"

namespace qor {
namespace {

constexpr WideChar kDeclaration[] = u"<?xml version=\"1.0\" ?>";
constexpr char kLineEnd[] = "\r\n";

bool IsHighSurrogate(WideChar c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(WideChar c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }

// 0: copy; 1: character reference; 2: not representable in XML.
int UnitClass(WideChar c) noexcept {
    if (c >= 0x20 && c < 0x7F) return (c == u'&' || c == u'<' || c == u'>' || c == u'"') ? 1 : 0;
    if (c == 0x7F) return 0;
    if (c == u'\t' || c == u'\n' || c == u'\r') return 1;
    if (c < 0x20) return 2;
    if (c == 0xFFFE || c == 0xFFFF) return 2;
    return 1;
}

ResultCode AppendReference(WideString& out, std::uint32_t codePoint) noexcept {
    WideChar buffer[12];
    std::size_t n = 0;
    buffer[n++] = u'&';
    buffer[n++] = u'#';
    buffer[n++] = u'x';
    WideChar digits[8];
    std::size_t d = 0;
    do {
        const unsigned v = codePoint & 0xFu;
        digits[d++] = static_cast<WideChar>(v < 10 ? u'0' + v : u'A' + (v - 10));
        codePoint >>= 4;
    } while (codePoint != 0);
    while (d > 0) buffer[n++] = digits[--d];
    buffer[n++] = u';';
    return out.Append(buffer, n);
}

// Appends the units in the ANSI code page. Values are escaped to ASCII, which
// every ANSI code page holds unchanged, so the units are narrowed directly;
// any other text goes through the system's conversion.
ResultCode AppendAnsi(ByteString& out, const WideChar* units, std::size_t length) noexcept {
    for (std::size_t i = 0; i < length; ++i) {
        if (units[i] >= 0x80) {
            ByteString converted;
            const ResultCode r = WideToBytes(units, length, TextEncoding::Ansi, converted);
            return r < 0 ? r : out.Append(converted);
        }
    }
    const std::size_t at = out.Length();
    ResultCode r = out.Reserve(at + length + 1, false);
    if (r < 0) return r;
    char* bytes = out.Data();
    for (std::size_t i = 0; i < length; ++i) bytes[at + i] = static_cast<char>(units[i]);
    return out.SetLength(at + length);
}

// The formatted line's bytes; `again` is a second copy of the arguments, for
// the growing form that long values need.
ResultCode AppendFormatted(ByteString& out, const WideChar* format, va_list args, va_list again) noexcept {
    WideChar line[512];
    std::uint32_t length = 0;
    ResultCode r = FormatIntoFixedText(static_cast<std::uint32_t>(sizeof line / sizeof line[0]), args, line, &length,
                                       TextEncoding::Ansi, format);
    if (r >= 0) return AppendAnsi(out, line, length);
    if (r != rc::kInsufficientBuffer) return r;
    // Long values: the growing form.
    WideString longLine;
    r = FormatToWideString(format, again, longLine);
    if (r < 0) return r;
    return AppendAnsi(out, longLine.Text(), longLine.Length());
}

// Formats one line with the library's formatter and appends it and CR LF.
ResultCode AppendLine(ByteString& out, const WideChar* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const ResultCode r = AppendFormatted(out, format, args, again);
    va_end(again);
    va_end(args);
    if (r < 0) return r;
    return out.Append(kLineEnd, 2);
}

// The attribute form of a value: the value itself when it needs no change,
// else its escaped copy in `scratch`.
ResultCode AttributeText(const WideString& value, WideString& scratch, const WideChar*& out) noexcept {
    if (IsPlainAttributeValue(value.Text(), value.Length())) {
        out = value.Text();
        return 0;
    }
    scratch.Assign(static_cast<const WideChar*>(nullptr));
    ResultCode r = AppendAttributeValue(scratch, value.Text(), value.Length());
    out = scratch.Text();
    return r;
}

}  // namespace

bool IsPlainAttributeValue(const WideChar* value, std::size_t length) noexcept {
    for (std::size_t i = 0; i < length; ++i)
        if (UnitClass(value[i]) != 0) return false;
    return true;
}

ResultCode AppendAttributeValue(WideString& out, const WideChar* value, std::size_t length) noexcept {
    std::size_t run = 0;  // start of the units still to be copied unchanged
    for (std::size_t i = 0; i < length; ++i) {
        const WideChar c = value[i];
        const int kind = UnitClass(c);
        if (kind == 0) continue;
        ResultCode r = out.Append(value + run, i - run);
        if (r < 0) return r;
        if (IsHighSurrogate(c) && i + 1 < length && IsLowSurrogate(value[i + 1])) {
            const std::uint32_t codePoint =
                0x10000u + ((static_cast<std::uint32_t>(c) - 0xD800u) << 10) + (value[i + 1] - 0xDC00u);
            r = AppendReference(out, codePoint);
            ++i;
        } else if (kind == 2 || IsHighSurrogate(c) || IsLowSurrogate(c)) {
            r = out.AppendUnit(u'?');
        } else {
            r = AppendReference(out, c);
        }
        if (r < 0) return r;
        run = i + 1;
    }
    return out.Append(value + run, length - run);
}

ResultCode AppendOpeningLines(ByteString& out) noexcept {
    ResultCode r = AppendAnsi(out, kDeclaration, sizeof kDeclaration / sizeof kDeclaration[0] - 1);
    if (r < 0) return r;
    r = out.Append(kLineEnd, 2);
    if (r < 0) return r;
    return AppendLine(out, u"<%s>", u"ROOT");
}

ResultCode AppendUsageLine(ByteString& out, std::uint64_t nextConnection, std::int64_t delay,
                           std::uint64_t nextUiConnection, std::int64_t uiDelay) noexcept {
    WideChar next[kDecimalTextUnits], delayText[kDecimalTextUnits], nextUi[kDecimalTextUnits],
        uiDelayText[kDecimalTextUnits];
    std::size_t length = 0;
    ResultCode r = FormatUnsignedDecimal(nextConnection, next, &length);
    if (r < 0) return r;
    r = FormatSignedDecimal(delay, delayText, &length);
    if (r < 0) return r;
    r = FormatUnsignedDecimal(nextUiConnection, nextUi, &length);
    if (r < 0) return r;
    r = FormatSignedDecimal(uiDelay, uiDelayText, &length);
    if (r < 0) return r;
    return AppendLine(out, u"    <%s %s=\"%s\" %s=\"%s\" %s=\"%s\" %s=\"%s\" />", u"USAGE", u"NEXT_CONNECTION", next,
                      u"DELAY", delayText, u"NEXT_UI_CONNECTION", nextUi, u"UI_DELAY", uiDelayText);
}

ResultCode AppendRegularMessageLine(ByteString& out, const RegularMessageRow& row, std::int32_t count) noexcept {
    WideString appIdScratch, componentsScratch, versionScratch;
    const WideChar* appId = nullptr;
    const WideChar* components = nullptr;
    const WideChar* version = nullptr;
    ResultCode r = AttributeText(row.applicationId, appIdScratch, appId);
    if (r < 0) return r;
    r = AttributeText(row.components, componentsScratch, components);
    if (r < 0) return r;
    r = AttributeText(row.productVersion, versionScratch, version);
    if (r < 0) return r;
    if (row.hasLicenseExpired == 1) {
        return AppendLine(out, u"    <%s %s=\"%d\" %s=\"%s\" %s=\"%d\" %s=\"%s\" %s=\"%s\" %s=\"%d\" />",
                          u"REGULAR_MESSAGE", u"ELEMENT_COUNT", static_cast<int>(count), u"APP_ID", appId,
                          u"LICENSE_TYPE", static_cast<int>(row.licenseType), u"COMPONENTS", components,
                          u"PRODUCT_VERSION", version, u"LICENSE_EXPIRED", static_cast<int>(row.licenseExpired));
    }
    return AppendLine(out, u"    <%s %s=\"%d\" %s=\"%s\" %s=\"%d\" %s=\"%s\" %s=\"%s\" />", u"REGULAR_MESSAGE",
                      u"ELEMENT_COUNT", static_cast<int>(count), u"APP_ID", appId, u"LICENSE_TYPE",
                      static_cast<int>(row.licenseType), u"COMPONENTS", components, u"PRODUCT_VERSION", version);
}

// One line per action, the bulk of a large file: composed from its pieces and
// the decimal texts, giving the bytes of the pattern
// `    <%s %s="%lld" %s="%hd" />` without a formatter pass per line.
ResultCode AppendUiActionLine(ByteString& out, std::int64_t epoch, std::int16_t actionId) noexcept {
    WideChar epochText[kDecimalTextUnits], actionIdText[kDecimalTextUnits];
    std::size_t epochLength = 0, actionIdLength = 0;
    ResultCode r = FormatSignedDecimal(epoch, epochText, &epochLength);
    if (r < 0) return r;
    r = FormatSignedDecimal(actionId, actionIdText, &actionIdLength);
    if (r < 0) return r;
    r = out.Append("    <UI_ACTION EPOCH=\"", 22);
    if (r < 0) return r;
    r = AppendAnsi(out, epochText, epochLength);
    if (r < 0) return r;
    r = out.Append("\" ACTION_ID=\"", 13);
    if (r < 0) return r;
    r = AppendAnsi(out, actionIdText, actionIdLength);
    if (r < 0) return r;
    return out.Append("\" />\r\n", 6);
}

ResultCode AppendClosingLine(ByteString& out) noexcept { return AppendLine(out, u"</%s>", u"ROOT"); }

}  // namespace qor
