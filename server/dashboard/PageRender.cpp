#include "server/dashboard/PageRender.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace qor::server {

namespace {

void DrawChart(const qor::server::Chart& chart, std::string& out) {
    constexpr int kWidth = 760, kHeight = 180, kLeft = 48, kTop = 10, kBottom = 40;
    std::int64_t top = 1;
    for (const auto& bar : chart.bars) top = std::max(top, bar.second);
    const int plotHeight = kHeight - kTop - kBottom;
    const int count = std::max<int>(1, static_cast<int>(chart.bars.size()));
    const double slot = static_cast<double>(kWidth - kLeft - 8) / count;
    out += "<figure><figcaption>" + HtmlEscaped(chart.title) + "</figcaption>";
    out += "<svg id=\"chart-" + HtmlEscaped(chart.id) + "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) + "\" role=\"img\" aria-label=\"" +
           HtmlEscaped(chart.title) + "\">";
    out += "<line x1=\"" + std::to_string(kLeft) + "\" y1=\"" + std::to_string(kTop + plotHeight) + "\" x2=\"" +
           std::to_string(kWidth - 4) + "\" y2=\"" + std::to_string(kTop + plotHeight) + "\" stroke=\"#555\"/>";
    out += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + std::to_string(kTop + 10) +
           "\" text-anchor=\"end\" font-size=\"11\">" + std::to_string(top) + "</text>";
    out += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + std::to_string(kTop + plotHeight) +
           "\" text-anchor=\"end\" font-size=\"11\">0</text>";
    const int labelEvery = std::max(1, count / 10);
    for (int i = 0; i < static_cast<int>(chart.bars.size()); ++i) {
        const auto& [label, value] = chart.bars[i];
        const int height = static_cast<int>(static_cast<double>(value) / top * plotHeight);
        const double x = kLeft + 4 + i * slot;
        const double width = std::min(40.0, std::max(1.0, slot * 0.8));
        char geometry[160];
        std::snprintf(geometry, sizeof geometry, "x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\"", x,
                      kTop + plotHeight - height, width, height);
        out += std::string("<rect ") + geometry + " fill=\"#3b6ea8\" data-value=\"" + std::to_string(value) +
               "\"><title>" + HtmlEscaped(label) + ": " + std::to_string(value) + "</title></rect>";
        if (i % labelEvery == 0) {
            char position[64];
            std::snprintf(position, sizeof position, "x=\"%.1f\" y=\"%d\"", x, kTop + plotHeight + 14);
            std::string shown = label.size() > 18 ? label.substr(0, 17) + "\xE2\x80\xA6" : label;
            out += std::string("<text ") + position + " font-size=\"10\">" + HtmlEscaped(shown) + "</text>";
        }
    }
    out += "</svg></figure>\n";
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string HtmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string RenderHtml(const Page& page) {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + HtmlEscaped(page.title) +
        " \xE2\x80\x93 reports</title><style>"
        "body{font-family:sans-serif;margin:1.5em;color:#222}nav a{margin-right:1em}"
        "table{border-collapse:collapse;margin:0.5em 0 1.5em}td,th{border:1px solid #bbb;padding:2px 8px}"
        "td.n{text-align:right}dl{display:grid;grid-template-columns:max-content max-content;gap:2px 1em}"
        "dd{margin:0;text-align:right}figure{margin:0.5em 0 1.5em}"
        "</style></head><body>\n<nav>";
    for (const auto& [name, title] : DashboardPageNames()) {
        out += "<a href=\"/dashboard/" + name + "\"" + (name == page.name ? " aria-current=\"page\"" : "") + ">" +
               HtmlEscaped(title) + "</a>";
    }
    out += "<a href=\"/logout\">Log out</a></nav>\n<h1>" + HtmlEscaped(page.title) + "</h1>\n";
    out += "<p>Also as <a href=\"/dashboard/" + page.name + ".json\">JSON</a> and <a href=\"/dashboard/" + page.name +
           ".csv\">CSV</a>.</p>\n";
    if (!page.figures.empty()) {
        out += "<dl id=\"figures\">";
        for (const auto& [name, value] : page.figures) {
            out += "<dt>" + HtmlEscaped(name) + "</dt><dd id=\"figure-" + HtmlEscaped(name) + "\">" +
                   std::to_string(value) + "</dd>";
        }
        out += "</dl>\n";
    }
    for (const auto& chart : page.charts) DrawChart(chart, out);
    for (const auto& table : page.tables) {
        out += "<h2>" + HtmlEscaped(table.title) + "</h2>\n<table id=\"table-" + HtmlEscaped(table.id) + "\"><tr>";
        for (const auto& column : table.columns) out += "<th>" + HtmlEscaped(column) + "</th>";
        out += "</tr>";
        for (const auto& row : table.rows) {
            out += "<tr>";
            for (const auto& cell : row) {
                out += cell.isNumber ? "<td class=\"n\">" : "<td>";
                out += HtmlEscaped(cell.text) + "</td>";
            }
            out += "</tr>";
        }
        out += "</table>\n";
    }
    out += "</body></html>\n";
    return out;
}

std::string RenderJson(const Page& page) {
    nlohmann::json root;
    root["page"] = page.name;
    root["title"] = page.title;
    root["figures"] = nlohmann::json::object();
    for (const auto& [name, value] : page.figures) root["figures"][name] = value;
    root["charts"] = nlohmann::json::array();
    for (const auto& chart : page.charts) {
        nlohmann::json bars = nlohmann::json::array();
        for (const auto& [label, value] : chart.bars) bars.push_back({{"label", label}, {"value", value}});
        root["charts"].push_back({{"id", chart.id}, {"title", chart.title}, {"bars", bars}});
    }
    root["tables"] = nlohmann::json::object();
    for (const auto& table : page.tables) {
        nlohmann::json rows = nlohmann::json::array();
        for (const auto& row : table.rows) {
            nlohmann::json object = nlohmann::json::object();
            for (std::size_t c = 0; c < row.size(); ++c) {
                if (row[c].isNumber)
                    object[table.columns[c]] = row[c].number;
                else
                    object[table.columns[c]] = row[c].text;
            }
            rows.push_back(std::move(object));
        }
        root["tables"][table.id] = std::move(rows);
    }
    // Texts from the hosts need not be UTF-8; they are replaced, not refused.
    return root.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string RenderCsv(const Page& page) {
    std::string out = "# figures\r\nname,value\r\n";
    for (const auto& [name, value] : page.figures) out += CsvField(name) + "," + std::to_string(value) + "\r\n";
    for (const auto& table : page.tables) {
        out += "\r\n# " + table.id + "\r\n";
        for (std::size_t c = 0; c < table.columns.size(); ++c) out += (c ? "," : "") + CsvField(table.columns[c]);
        out += "\r\n";
        for (const auto& row : table.rows) {
            for (std::size_t c = 0; c < row.size(); ++c) out += (c ? "," : "") + CsvField(row[c].text);
            out += "\r\n";
        }
    }
    return out;
}

}  // namespace qor::server
