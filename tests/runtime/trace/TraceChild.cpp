// Writes COUNT trace lines "line TAG N PAYLOAD" into FILE, for the test of
// two processes tracing into one file.
//   trace_child FILE TAG COUNT
#include <cstdlib>
#include <string>

#include "runtime/trace/Trace.h"
#include "runtime/trace/TraceLines.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::u16string file = qor::test::Utf16FromUtf8(argv[1]);
    qor::StartTrace(reinterpret_cast<const qor::WideChar*>(file.c_str()));
    if (!qor::TraceIsOn()) return 3;
    qor::test::WriteNumberedLines(argv[2], std::atoi(argv[3]));
    qor::StopTrace();
    return 0;
}
