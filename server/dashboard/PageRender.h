// A dashboard page as HTML (inline SVG bar charts, no script, no font or
// file from elsewhere), as JSON with the same numbers, and as CSV.
#pragma once

#include <string>

#include "server/dashboard/DashboardPages.h"

namespace qor::server {

std::string RenderHtml(const Page& page);
std::string RenderJson(const Page& page);
// The figures, then each table, each headed by a line "# NAME".
std::string RenderCsv(const Page& page);

// The text with &, <, >, " and ' written as character references.
std::string HtmlEscaped(const std::string& text);

}  // namespace qor::server
