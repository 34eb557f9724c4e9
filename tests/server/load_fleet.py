#!/usr/bin/env python3
"""Load on the reporting server from the library's own hosts: HOSTS hosts
(native, the first WINE of them the DLL under Wine when it is built) each
record REPORTS regular reports as rows of their own, then all send at once
through the proxy setting, to one server on SQLite, to one server on
PostgreSQL, and to two server processes sharing that PostgreSQL database.
Every report must be stored once; prints the reports per second of each
side by side. Run beside a PostgreSQL cluster:

    tests/server/with-postgres.sh python3 tests/server/load_fleet.py [HOSTS REPORTS WINE]

QOR_LOAD_DURABILITY=power runs the servers with --durability power.

with the environment of server_e2e.py (QOR_SERVER, QOR_NATIVE_HOST, ...).
"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import server_e2e as e2e  # noqa: E402


def run(label, database, servers_count, hosts, reports, wine, durability):
    scratch = tempfile.mkdtemp(prefix="qor-load-")
    servers = [e2e.Server(database, "--quiet", "--durability", durability) for _ in range(servers_count)]
    try:
        targets = ["wine" if i < wine else "native" for i in range(hosts)]
        dirs = [os.path.join(scratch, "h%d" % i) for i in range(hosts)]
        recorders = [e2e.Host(targets[i], dirs[i], servers[i % servers_count].port, False, ["prepare"],
                              ["rn:%d:h%d_" % (reports, i)]) for i in range(hosts)]
        for recorder in recorders:
            recorder.finish()
        started = time.monotonic()
        senders = [e2e.Host(targets[i], dirs[i], servers[i % servers_count].port, True, ["due"], ["hold"])
                   for i in range(hosts)]
        for sender in senders:
            sender.wait_hold()
        db = e2e.open_db(database)
        expected = hosts * reports
        end = started + 1800
        stored = 0
        while time.monotonic() < end:
            stored = db.execute("SELECT COUNT(*) FROM reports").fetchone()[0]
            if stored >= expected:
                break
            time.sleep(0.2)  # polling a count to time the run; nothing waits on it for correctness
        elapsed = time.monotonic() - started
        for sender in senders:
            sender.release()
        for sender in senders:
            sender.finish()
        rows = db.execute("SELECT COUNT(*), COUNT(DISTINCT components), SUM(usage) FROM reports").fetchone()
        ok = tuple(rows) == (expected, expected, expected)
        print("%-34s %8d reports %8.1f s %10.0f reports/s  %s" % (
            label, rows[0], elapsed, rows[0] / elapsed, "each stored once" if ok else "WRONG: %r" % (tuple(rows),)),
            flush=True)
        return ok
    finally:
        for server in servers:
            server.stop()


def main(argv):
    hosts = int(argv[1]) if len(argv) > 1 else 32
    reports = int(argv[2]) if len(argv) > 2 else 1000
    wine = int(argv[3]) if len(argv) > 3 else 2
    if not (e2e.WIN32_HOST and os.path.exists(e2e.WIN32_HOST)):
        wine = 0
    durability = os.environ.get("QOR_LOAD_DURABILITY", "process")
    print("%d hosts (%d under Wine), %d reports each, durability %s" % (hosts, wine, reports, durability),
          flush=True)
    ok = True
    with tempfile.TemporaryDirectory(prefix="qor-load-db-") as folder:
        ok &= run("one server, SQLite", os.path.join(folder, "reports.sqlite"), 1, hosts, reports, wine,
                  durability)
    for count, label in ((1, "one server, PostgreSQL"), (2, "two server processes, PostgreSQL")):
        name = "load%d" % count
        e2e.PostgresReader(e2e.PG).execute("CREATE DATABASE %s" % name)
        try:
            ok &= run(label, e2e.PG.replace("/qor?", "/%s?" % name, 1), count, hosts, reports, wine, durability)
        finally:
            e2e.PostgresReader(e2e.PG).execute("DROP DATABASE %s WITH (FORCE)" % name)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
