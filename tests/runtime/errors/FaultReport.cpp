#include "FaultReport.h"

#include <cstring>

#include "runtime/errors/AssertFailed.h"

namespace qor::test {
namespace {

void AppendText(char*& out, const char* end, const char* text) {
    const std::size_t room = static_cast<std::size_t>(end - out);
    std::size_t n = text != nullptr ? std::strlen(text) : 0;
    if (n > room) n = room;
    std::memcpy(out, text, n);
    out += n;
}

}  // namespace

std::size_t FormatFailedCheck(char* buffer, std::size_t size) {
    char* out = buffer;
    const char* end = buffer + size;
    const CheckSite* site = LastFailedCheck();
    if (site == nullptr) {
        AppendText(out, end, "no failed check\n");
        return static_cast<std::size_t>(out - buffer);
    }
    AppendText(out, end, "check ");
    AppendText(out, end, site->condition);
    AppendText(out, end, " at ");
    AppendText(out, end, site->file);
    AppendText(out, end, ":");
    char digits[12];
    int n = 0;
    unsigned line = static_cast<unsigned>(site->line);
    do {
        digits[n++] = static_cast<char>('0' + line % 10);
        line /= 10;
    } while (line != 0 && n < 11);
    while (n > 0 && out < end) *out++ = digits[--n];
    AppendText(out, end, "\n");
    return static_cast<std::size_t>(out - buffer);
}

}  // namespace qor::test
