#include "protocol/RedirectRule.h"

namespace qor {
namespace {

bool IsAsciiLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
char Lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A host name or address as the request line and Host header may carry it:
// letters, digits, '.', '-', '_', or an IPv6 literal in brackets.
bool IsPlainHost(const char* text, std::size_t length) noexcept {
    if (length == 0) return false;
    const bool literal = text[0] == '[';
    if (literal && (length < 3 || text[length - 1] != ']')) return false;
    for (std::size_t i = literal ? 1 : 0; i < (literal ? length - 1 : length); ++i) {
        const char c = text[i];
        const bool ok = literal ? (IsDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'f') || c == ':' || c == '.')
                                : (IsAsciiLetter(c) || IsDigit(c) || c == '.' || c == '-' || c == '_');
        if (!ok) return false;
    }
    return true;
}

// Appends the location's path bytes: bytes of 128 and more percent-encoded,
// the fragment left out. False on a control character or a space, which
// could change the request line.
bool AppendPath(const char* text, std::size_t length, WideString& path, ResultCode& r) noexcept {
    static const char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < length && r >= 0; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '#') break;
        if (c <= 0x20 || c == 0x7F) return false;
        if (c < 0x80) {
            r = path.AppendUnit(static_cast<WideChar>(c));
        } else {
            const WideChar escaped[3] = {u'%', static_cast<WideChar>(kHex[c >> 4]),
                                         static_cast<WideChar>(kHex[c & 15])};
            r = path.Append(escaped, 3);
        }
    }
    return true;
}

// The directory of the current path (up to and with its last '/', before
// any query), for a relative location.
std::size_t DirectoryLength(const WideString& path) noexcept {
    std::size_t end = 0;
    while (end < path.Length() && path.Text()[end] != u'?') ++end;
    while (end > 0 && path.Text()[end - 1] != u'/') --end;
    return end;
}

}  // namespace

bool IsRedirectStatus(int status) noexcept {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

ResultCode NextHop(const HopTarget& current, int status, const char* location, std::size_t length, int hopsSoFar,
                   HopTarget& next, RedirectStep& step) noexcept {
    step = RedirectStep::Final;
    if (!IsRedirectStatus(status) || length == 0) return 0;
    step = RedirectStep::Refuse;
    if (hopsSoFar >= kMaxRedirects) return 0;

    // The scheme, when the location names one: only http is followed.
    std::size_t at = 0;
    while (at < length && (IsAsciiLetter(location[at]) || (at > 0 && (IsDigit(location[at]) || location[at] == '+' ||
                                                                      location[at] == '-' || location[at] == '.')))) {
        ++at;
    }
    bool authority = false;
    if (at > 0 && at < length && location[at] == ':') {
        if (at != 4 || Lower(location[0]) != 'h' || Lower(location[1]) != 't' || Lower(location[2]) != 't' ||
            Lower(location[3]) != 'p') {
            return 0;
        }
        if (length < at + 3 || location[at + 1] != '/' || location[at + 2] != '/') return 0;
        at += 3;
        authority = true;
    } else if (length >= 2 && location[0] == '/' && location[1] == '/') {
        at = 2;
        authority = true;
    } else {
        at = 0;
    }

    ResultCode r = 0;
    next = HopTarget();
    // 301, 302 and 303 turn a POST into a GET without body.
    next.post = current.post && (status == 307 || status == 308);
    if (authority) {
        std::size_t end = at;
        while (end < length && location[end] != '/' && location[end] != '?' && location[end] != '#') ++end;
        std::size_t hostEnd = end;
        // The port follows the last ':' outside an IPv6 literal.
        std::size_t colon = end;
        for (std::size_t i = at; i < end; ++i) {
            if (location[i] == '@') return 0;  // user information is never followed
            if (location[i] == ']') colon = end;
            if (location[i] == ':') colon = i;
        }
        if (location[at] == '[' && colon != end && location[colon - 1] != ']') colon = end;
        std::uint32_t port = 80;
        if (colon != end) {
            hostEnd = colon;
            if (colon + 1 == end) return 0;
            port = 0;
            for (std::size_t i = colon + 1; i < end; ++i) {
                if (!IsDigit(location[i])) return 0;
                port = port * 10 + static_cast<std::uint32_t>(location[i] - '0');
                if (port > 65535) return 0;
            }
            if (port == 0) return 0;
        }
        if (!IsPlainHost(location + at, hostEnd - at)) return 0;
        for (std::size_t i = at; i < hostEnd && r >= 0; ++i)
            r = next.host.AppendUnit(static_cast<WideChar>(location[i]));
        next.port = static_cast<std::uint16_t>(port);
        if (r >= 0 && (end == length || location[end] != '/')) r = next.path.AppendUnit(u'/');
        if (r >= 0 && !AppendPath(location + end, length - end, next.path, r)) return 0;
    } else {
        r = next.host.Assign(current.host);
        next.port = current.port;
        if (r >= 0 && location[0] != '/') r = next.path.Assign(current.path.Text(), DirectoryLength(current.path));
        if (r >= 0 && next.path.Length() == 0 && location[0] != '/') r = next.path.AppendUnit(u'/');
        if (r >= 0 && !AppendPath(location, length, next.path, r)) return 0;
    }
    if (r < 0) return r;
    if (next.path.Length() == 0) return 0;
    step = RedirectStep::Follow;
    return 0;
}

}  // namespace qor
