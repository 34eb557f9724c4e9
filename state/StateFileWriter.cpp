// The state file writer: the record as lines of XML, each ending in CR LF,
// converted to the ANSI code page and written in one piece over the old
// content, which is then cut off after the last line.
#include <cstdarg>

#include "runtime/format/Formatter.h"
#include "runtime/streams/FileOperations.h"
#include "runtime/strings/TextEncoding.h"
#include "state/StateFileIo.h"
#include "state/StateFileText.h"
#include "state/StateStore.h"

namespace qor {
namespace {

constexpr WideChar kDeclaration[] = u"<?xml version=\"1.0\" ?>";
constexpr WideChar kLineEnd[] = u"\r\n";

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

// Formats one line with the library's formatter and appends it and CR LF.
ResultCode AppendLine(WideString& text, const WideChar* format, ...) noexcept {
    WideChar line[512];
    std::uint32_t length = 0;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    ResultCode r = FormatIntoFixedText(static_cast<std::uint32_t>(sizeof line / sizeof line[0]), args, line, &length,
                                       TextEncoding::Ansi, format);
    if (r >= 0) {
        r = text.Append(line, length);
    } else if (r == rc::kInsufficientBuffer) {
        // Long values: the growing form.
        WideString longLine;
        r = FormatToWideString(format, again, longLine);
        if (r >= 0) r = text.Append(longLine);
    }
    va_end(again);
    va_end(args);
    if (r < 0) return r;
    return text.Append(kLineEnd, 2);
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

// The text in the ANSI code page. Values are escaped to ASCII, which every
// ANSI code page holds unchanged, so the units are narrowed directly; any
// other text goes through the system's conversion.
ResultCode ToAnsi(const WideString& text, ByteString& bytes) noexcept {
    const WideChar* units = text.Text();
    const std::size_t length = text.Length();
    for (std::size_t i = 0; i < length; ++i)
        if (units[i] >= 0x80) return WideToBytes(units, length, TextEncoding::Ansi, bytes);
    char* out = nullptr;
    ResultCode r = bytes.GetWritableBuffer(length, &out);
    if (r < 0) return r;
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<char>(units[i]);
    return 0;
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

ResultCode StateStore::BuildStateText(ByteString& bytes) const noexcept {
    WideString text;
    ResultCode r = text.Reserve(128 + regularMessages_.size() * 256 + uiActions_.size() * 64, false);
    if (r < 0) return r;
    r = text.Append(kDeclaration);
    if (r >= 0) r = text.Append(kLineEnd, 2);
    if (r >= 0) r = AppendLine(text, u"<%s>", u"ROOT");
    if (r < 0) return r;

    WideChar next[kDecimalTextUnits], delay[kDecimalTextUnits], nextUi[kDecimalTextUnits], uiDelay[kDecimalTextUnits];
    std::size_t length = 0;
    r = FormatUnsignedDecimal(nextConnection_, next, &length);
    if (r >= 0) r = FormatSignedDecimal(delay_, delay, &length);
    if (r >= 0) r = FormatUnsignedDecimal(nextUiConnection_, nextUi, &length);
    if (r >= 0) r = FormatSignedDecimal(uiDelay_, uiDelay, &length);
    if (r < 0) return r;
    r = AppendLine(text, u"    <%s %s=\"%s\" %s=\"%s\" %s=\"%s\" %s=\"%s\" />", u"USAGE", u"NEXT_CONNECTION", next,
                   u"DELAY", delay, u"NEXT_UI_CONNECTION", nextUi, u"UI_DELAY", uiDelay);
    if (r < 0) return r;

    WideString appIdScratch, componentsScratch, versionScratch;
    for (const auto& entry : regularMessages_) {
        const RegularMessageRow& row = entry.first;
        const WideChar* appId = nullptr;
        const WideChar* components = nullptr;
        const WideChar* version = nullptr;
        r = AttributeText(row.applicationId, appIdScratch, appId);
        if (r >= 0) r = AttributeText(row.components, componentsScratch, components);
        if (r >= 0) r = AttributeText(row.productVersion, versionScratch, version);
        if (r < 0) return r;
        if (row.hasLicenseExpired == 1) {
            r = AppendLine(text, u"    <%s %s=\"%d\" %s=\"%s\" %s=\"%d\" %s=\"%s\" %s=\"%s\" %s=\"%d\" />",
                           u"REGULAR_MESSAGE", u"ELEMENT_COUNT", static_cast<int>(entry.second), u"APP_ID", appId,
                           u"LICENSE_TYPE", static_cast<int>(row.licenseType), u"COMPONENTS", components,
                           u"PRODUCT_VERSION", version, u"LICENSE_EXPIRED", static_cast<int>(row.licenseExpired));
        } else {
            r = AppendLine(text, u"    <%s %s=\"%d\" %s=\"%s\" %s=\"%d\" %s=\"%s\" %s=\"%s\" />", u"REGULAR_MESSAGE",
                           u"ELEMENT_COUNT", static_cast<int>(entry.second), u"APP_ID", appId, u"LICENSE_TYPE",
                           static_cast<int>(row.licenseType), u"COMPONENTS", components, u"PRODUCT_VERSION", version);
        }
        if (r < 0) return r;
    }
    // One line per action, the bulk of a large file: composed from its
    // pieces and the decimal texts, giving the bytes of the pattern
    // `    <%s %s="%lld" %s="%hd" />` without a formatter pass per line.
    for (const auto& action : uiActions_) {
        WideChar epoch[kDecimalTextUnits], actionId[kDecimalTextUnits];
        std::size_t epochLength = 0, actionIdLength = 0;
        r = FormatSignedDecimal(action.first, epoch, &epochLength);
        if (r >= 0) r = FormatSignedDecimal(action.second, actionId, &actionIdLength);
        if (r >= 0) r = text.Append(u"    <UI_ACTION EPOCH=\"", 22);
        if (r >= 0) r = text.Append(epoch, epochLength);
        if (r >= 0) r = text.Append(u"\" ACTION_ID=\"", 13);
        if (r >= 0) r = text.Append(actionId, actionIdLength);
        if (r >= 0) r = text.Append(u"\" />\r\n", 6);
        if (r < 0) return r;
    }
    r = AppendLine(text, u"</%s>", u"ROOT");
    if (r < 0) return r;
    return ToAnsi(text, bytes);
}

// Older writers of this file notice another process's write only by its
// last-write time. A save within the same tick of the file system's clock
// leaves that time as it was, and such a writer would then overwrite this
// save. So the time is moved forward by the smallest step that the file
// system keeps: doubling steps from 100 ns find its tick, whatever it is,
// and the step found is where the next search starts.
// Best effort: a file whose time may not be set (another owner's) keeps it.
void StateStore::MoveWriteTimeForward(std::uint64_t timeBefore, std::uint64_t& writeTime) noexcept {
    constexpr std::uint64_t kLargestStep = 1ULL << 36;  // about two hours
    for (std::uint64_t step = timeStep_; step <= kLargestStep; step *= 2) {
        std::uint64_t now = 0;
        if (fileTimes_->Set(path_, timeBefore + step) < 0 || fileTimes_->Read(path_, now) < 0) return;
        writeTime = now;
        if (now != timeBefore) {
            timeStep_ = step;
            return;
        }
    }
}

ResultCode StateStore::SaveStateFile() noexcept {
    return CatchResult([&]() -> ResultCode {
        // The whole text first, so the file is written with one call and a
        // formatting failure leaves it untouched.
        ByteString bytes;
        ResultCode r = BuildStateText(bytes);
        if (r < 0) return r;

        FileStream file;
        r = OpenStateFile(file, path_, ApplyAccessList(), StateFileMode::Write);
        if (r < 0) return r;
        // The time before this write, for the check below; a file that cannot
        // tell it is saved all the same.
        std::uint64_t timeBefore = 0;
        const bool hasTimeBefore = fileTimes_->Read(path_, timeBefore) >= 0;
        r = file.SetPosition(0, 0);
        if (r < 0) return r;
        const std::uint32_t length = static_cast<std::uint32_t>(bytes.Length());
        r = file.Write(bytes.Text(), length, nullptr);
        if (r < 0) return r;
        // Older and longer content ends here.
        r = file.SetSize(file.GetPosition());
        if (r < 0) return r;
        r = file.Close();
        if (r < 0) return r;

        std::uint64_t writeTime = 0;
        r = fileTimes_->Read(path_, writeTime);
        if (r < 0) return r;
        if (hasTimeBefore && writeTime == timeBefore) MoveWriteTimeForward(timeBefore, writeTime);
        recordedWriteTime_ = writeTime;
        lastWritten_ = std::move(bytes);
        hasLastWritten_ = true;
        return r;
    });
}

}  // namespace qor
