// A .NET host through bindings/dotnet/ReportLibrary.cs: initialises with
// every request through the proxy 127.0.0.1:PORT (the test endpoint), reads
// the getters, sends an event report and records a regular report, and
// destroys the engine. Exits with 1 when any call answers other than
// expected; the endpoint checks the event's digest.
//   mono ReportLibraryHost.exe STATE_PATH PORT
using System;
using Qor.Reporting;

static class ReportLibraryHost
{
    static int failures = 0;

    static void Expect(string call, int result, int expected)
    {
        Console.WriteLine("{0,-22} 0x{1:X8}", call, result);
        if (result != expected)
        {
            Console.WriteLine("  expected 0x{0:X8}", expected);
            ++failures;
        }
    }

    static int Main(string[] args)
    {
        if (args.Length != 2)
        {
            Console.Error.WriteLine("usage: ReportLibraryHost STATE_PATH PORT");
            return 2;
        }
        uint port = uint.Parse(args[1]);
        Expect("QorRLRegularReport", ReportLibrary.QorRLRegularReport(1, "core"),
               ReportLibrary.Result.ENoEngineOrNoMemory);
        Expect("QorRLInitialization3",
               ReportLibrary.QorRLInitialization3(args[0], "120", "2.0.1", "dotnet", 1, "127.0.0.1", port, null, null, 0),
               ReportLibrary.Result.Ok);
        Expect("QorRLInitialization2",
               ReportLibrary.QorRLInitialization2(args[0], "120", "2.0.1", null, 0, null, 0, null, null),
               ReportLibrary.Result.EInvalidCall);

        string id = ReportLibrary.MachineId();
        string narrowId;
        Expect("QorRLGetMachineId2", ReportLibrary.MachineIdNarrow(out narrowId), ReportLibrary.Result.Ok);
        if (id == null || id.Length == 0 || id != narrowId)
        {
            Console.WriteLine("machine identifier: \"{0}\" and \"{1}\" differ or are empty", id, narrowId);
            ++failures;
        }
        ushort serverPort;
        string host = ReportLibrary.ServerHost(out serverPort);
        if (host == null || host.Length == 0 || serverPort != 80)
        {
            Console.WriteLine("server: \"{0}\" port {1}", host, serverPort);
            ++failures;
        }

        // Sent at once: 0 means the endpoint answered it.
        Expect("QorRLEventReport2", ReportLibrary.QorRLEventReport2(3, 1, "dotnet host: settings saved \u00e9", 0),
               ReportLibrary.Result.Ok);
        Expect("QorRLRegularReport2", ReportLibrary.QorRLRegularReport2(1, "core,viewer", 0), ReportLibrary.Result.Ok);
        Expect("QorRLUIActionReport", ReportLibrary.QorRLUIActionReport(17), ReportLibrary.Result.Ok);
        Expect("QorRLDestroy", ReportLibrary.QorRLDestroy(), ReportLibrary.Result.Ok);
        Expect("QorRLGetMachineId", ReportLibrary.QorRLGetMachineId(out IntPtr ignored),
               ReportLibrary.Result.ENoEngineOrNoMemory);
        Console.WriteLine(failures == 0 ? "dotnet host: all answers as expected" : "dotnet host: wrong answers");
        return failures == 0 ? 0 : 1;
    }
}
