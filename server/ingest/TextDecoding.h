// The texts of a report's pairs, decoded as the library encodes them.
//
// The library percent-encodes free texts one UTF-16 unit at a time: ASCII
// letters and digits stay, other units the platform counts as letters or
// digits stay too (Windows: they then reach the query as bytes of the
// sender's ANSI code page), and every other unit becomes "%" and its low
// eight bits in one or two uppercase hexadecimal digits. An escape therefore
// stands for the character U+0000 to U+00FF, never for a byte of the code
// page; the bytes between escapes are text in the sender's code page.
#pragma once

#include <string>
#include <string_view>

namespace qor::server {

// Converts `bytes` from `codePage` (an iconv name: "WINDOWS-1252",
// "UTF-8") to UTF-8; a byte that the code page does not define becomes
// U+FFFD. An unknown code page name gives false.
bool ConvertToUtf8(std::string_view bytes, const std::string& codePage, std::string& out);

// Decodes one percent-encoded value into UTF-8. An escape takes two
// hexadecimal digits when two follow, else one ("%9" is a tab); a "%" without
// a digit stays as it is.
bool DecodeReportText(std::string_view raw, const std::string& codePage, std::string& out);

}  // namespace qor::server
