// The pairs of a decoded query: v, pid, pv, mid, lic, components, os, model,
// marketing_id, action, desc, usage and the optional exp. Each must come
// exactly once (exp at most once); unknown keys are left alone.
#pragma once

#include <string>
#include <string_view>

#include "server/ingest/Report.h"

namespace qor::server {

struct CodePages {
    std::string windows = "WINDOWS-1252";  // the ANSI code page Windows hosts send in
    std::string other = "UTF-8";           // Linux hosts
};

enum class PairsProblem { None, Missing, Repeated, BadNumber, BadText };

const char* PairsProblemName(PairsProblem problem);

// Fills the pair fields of `report` from the query's bytes. The code page
// follows from the sender: an "os" text that starts with "Windows" means
// the Windows code page.
PairsProblem ParseReportPairs(std::string_view query, const CodePages& codePages, Report& report);

}  // namespace qor::server
