// report_endpoint: a reporting server for the demo and for trying the
// library by hand.
//
//   report_endpoint [--port N] [--next-call SECONDS] [--next-ui-call SECONDS]
//                   [--reports COUNT]
//
// Listens on 127.0.0.1 (port 0, the default, lets the system choose) and
// prints "listening on 127.0.0.1:PORT" as its first line. Requests may come
// directly or in proxy form, so the library can reach it through its proxy
// setting whatever server host it chose. Every request is answered 200 with
// "NextCall=" (default 3600) and, when given, "NextUICall="; each one is
// printed as one line with its kind, its pairs and the digest verdict. It
// runs until SIGINT or SIGTERM, or until COUNT reports have been printed.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "report_endpoint/ReportDescription.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void OnStopSignal(int) { stopRequested = 1; }

bool IsDecimal(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: report_endpoint [--port N] [--next-call SECONDS] [--next-ui-call SECONDS] "
                 "[--reports COUNT]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string port = "0";
    std::string nextCall = "3600";
    std::string nextUiCall;
    std::string reports = "0";
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc || !IsDecimal(argv[i + 1])) return Usage();
        const std::string value = argv[++i];
        if (option == "--port")
            port = value;
        else if (option == "--next-call")
            nextCall = value;
        else if (option == "--next-ui-call")
            nextUiCall = value;
        else if (option == "--reports")
            reports = value;
        else
            return Usage();
    }
    const unsigned long portNumber = std::strtoul(port.c_str(), nullptr, 10);
    if (portNumber > 65535) return Usage();
    const unsigned long reportLimit = std::strtoul(reports.c_str(), nullptr, 10);

    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);

    qor::test::HttpTestServer server;
    server.SetDefaultAnswer(200, qor::endpoint::ScheduleAnswer(nextCall, nextUiCall));
    if (!server.Start(static_cast<std::uint16_t>(portNumber), qor::test::net::kCommonLoopback)) {
        std::fprintf(stderr, "report_endpoint: cannot listen on 127.0.0.1:%lu\n", portNumber);
        return 1;
    }
    std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(server.Port()));
    std::fflush(stdout);

    std::size_t printed = 0;
    unsigned long bad = 0;
    while (stopRequested == 0 && (reportLimit == 0 || printed < reportLimit)) {
        if (!server.WaitForRequests(printed + 1, 200)) continue;
        const std::vector<qor::test::RecordedRequest> requests = server.Requests();
        for (; printed < requests.size(); ++printed) {
            const qor::endpoint::ReportDescription description = qor::endpoint::DescribeRequest(requests[printed]);
            if (description.digest != qor::endpoint::DigestVerdict::Verified) ++bad;
            std::printf("%s\n", qor::endpoint::FormatDescription(description).c_str());
            std::fflush(stdout);
        }
    }
    server.Stop();
    std::printf("received %zu reports, %lu without a verified digest\n", printed, bad);
    return 0;
}
