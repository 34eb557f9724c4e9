// The numbers behind each dashboard page, read from the store: named
// figures, bar charts and tables. HTML, JSON and CSV are drawn from the
// same page, so the three always show the same numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/store/Database.h"

namespace qor::server {

struct Cell {
    std::string text;
    bool isNumber = false;
    std::int64_t number = 0;
};

struct Table {
    std::string id;
    std::string title;
    std::vector<std::string> columns;
    std::vector<std::vector<Cell>> rows;
};

struct Chart {
    std::string id;
    std::string title;
    std::vector<std::pair<std::string, std::int64_t>> bars;
};

struct Page {
    std::string name;
    std::string title;
    std::vector<std::pair<std::string, std::int64_t>> figures;
    std::vector<Chart> charts;
    std::vector<Table> tables;
};

// The pages in the order of the navigation: {name, title}.
const std::vector<std::pair<std::string, std::string>>& DashboardPageNames();

// The page `name` as of `nowMs`; nothing for an unknown name or a failed
// read.
std::optional<Page> BuildDashboardPage(const Database& db, const std::string& name, std::int64_t nowMs);

// "YYYY-MM-DD" of a day counted from 1970-01-01.
std::string DayText(std::int64_t day);

}  // namespace qor::server
