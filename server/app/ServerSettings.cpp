/*
 * Turns the command line into a ServerSettings in one pass: the first argument is the command, the
 * rest are options, nearly all followed by a value. Numbers go through one range check that also
 * words the error. Rules that involve several options wait until the loop has ended, so options
 * may come in any order. Options are not tied to a command, and a repeated one takes its last
 * value. On failure `out` may already be partly filled.
 */
#include "server/app/ServerSettings.h"

#include <cstdlib>
#include <limits>

namespace qor::server {

namespace {

// Accepts plain digits only, since strtoul itself would also take leading spaces and a sign and
// would turn "-1" into a huge value. The length limit of 13 digits fits the largest bound used
// below, 4102444800000, and keeps the value within a 64-bit unsigned long. `out` is written even
// when the result is false: "65536" with a maximum of 65535 stores 65536 and fails.
bool ParseUnsigned(const std::string& text, unsigned long max, unsigned long& out) {
    if (text.empty() || text.size() > 13) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    out = std::strtoul(text.c_str(), nullptr, 10);
    return out <= max;
}

}  // namespace

const char* ServerUsage() {
    return "usage: qor_server serve [--address A] [--port N] [--database FILE] [--policy FILE]\n"
           "                        [--signing-text-file FILE] [--durability process|power]\n"
           "                        [--connections N] [--threads N] [--idle-seconds N] [--request-ms N] [--quiet]\n"
           "                        [--retention-days N]\n"
           "                        [--dashboard-port N --dashboard-login FILE [--dashboard-address A]]\n"
           "       qor_server summary [--database FILE]\n"
           "       qor_server export --table machines|reports|events|ui_actions|rejected|daily_reports|\n"
           "                                 daily_events|daily_ui_actions [--database FILE]\n"
           "       qor_server prune --retention-days N [--now-ms MS] [--database FILE]\n"
           "       qor_server hash-secret   (the secret on standard input; prints the dashboard login file)\n"
           "The signing text comes from --signing-text-file or the environment variable QOR_SERVER_SIGNING_TEXT.\n";
}

bool ParseServerSettings(const std::vector<std::string>& arguments, ServerSettings& out, std::string& error) {
    if (arguments.empty()) {
        error = "no command";
        return false;
    }
    out.command = arguments[0];
    if (out.command != "serve" && out.command != "summary" && out.command != "export" && out.command != "prune" &&
        out.command != "hash-secret") {
        error = "unknown command " + out.command;
        return false;
    }
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--quiet") {
            out.frontEnd.logStored = false;
            continue;
        }
        // Comes before the option's name is looked at, so an unknown option in last place is
        // reported as needing a value.
        if (i + 1 >= arguments.size()) {
            error = option + " needs a value";
            return false;
        }
        // Steps past the value, so the loop goes on with the next option. The value is taken
        // whatever it looks like, even when it starts with dashes.
        const std::string& value = arguments[++i];
        unsigned long number = 0;
        // Captures by reference, so it fills `number` and `error` for the branches below.
        // ParseUnsigned must run first, as it sets the number compared with `min`. For "--threads
        // 0" parsing succeeds, 0 >= 1 fails, and the error reads "--threads takes a number from 1
        // to 64".
        auto numberIn = [&](unsigned long min, unsigned long max) {
            if (ParseUnsigned(value, max, number) && number >= min) return true;
            error = option + " takes a number from " + std::to_string(min) + " to " + std::to_string(max);
            return false;
        };
        if (option == "--address") {
            out.frontEnd.address = value;
        } else if (option == "--port") {
            if (!numberIn(0, 65535)) return false;
            out.frontEnd.port = static_cast<std::uint16_t>(number);
        } else if (option == "--database") {
            out.database = value;
        } else if (option == "--policy") {
            out.policyPath = value;
        } else if (option == "--signing-text-file") {
            out.signingTextFile = value;
        } else if (option == "--table") {
            out.table = value;
        } else if (option == "--durability") {
            if (!ParseDurability(value, out.durability)) {
                error = "--durability is process or power";
                return false;
            }
        } else if (option == "--connections") {
            if (!numberIn(1, 60000)) return false;
            out.frontEnd.connectionLimit = static_cast<unsigned>(number);
        } else if (option == "--threads") {
            if (!numberIn(1, 64)) return false;
            out.frontEnd.threads = static_cast<unsigned>(number);
        } else if (option == "--idle-seconds") {
            if (!numberIn(1, 3600)) return false;
            out.frontEnd.idleSeconds = static_cast<unsigned>(number);
        } else if (option == "--request-ms") {
            if (!numberIn(100, 3600000)) return false;
            out.frontEnd.requestMilliseconds = static_cast<unsigned>(number);
        } else if (option == "--retention-days") {
            if (!numberIn(1, 100000)) return false;
            out.retentionDays = static_cast<unsigned>(number);
        } else if (option == "--now-ms") {
            if (!numberIn(0, 4102444800000ul)) return false;
            out.nowMs = static_cast<std::int64_t>(number);
        } else if (option == "--dashboard-port") {
            if (!numberIn(0, 65535)) return false;
            // The port alone switches the dashboard on; an address or login file without it has no
            // effect. Port 0 is accepted, so a flag is needed to tell it from an option not given.
            out.dashboard = true;
            out.dashboardSettings.port = static_cast<std::uint16_t>(number);
        } else if (option == "--dashboard-address") {
            out.dashboardSettings.address = value;
        } else if (option == "--dashboard-login") {
            out.dashboardLogin = value;
        } else {
            error = "unknown option " + option;
            return false;
        }
    }
    // The option itself accepts no less than 1, so 0 here can only mean that it was not given. For
    // serve the same 0 is valid and keeps the raw rows.
    if (out.command == "prune" && out.retentionDays == 0) {
        error = "prune needs --retention-days";
        return false;
    }
    if (out.dashboard && out.dashboardLogin.empty()) {
        error = "the dashboard needs --dashboard-login (made with qor_server hash-secret)";
        return false;
    }
    if (out.command == "export" && out.table.empty()) {
        error = "export needs --table";
        return false;
    }
    return true;
}

}  // namespace qor::server
