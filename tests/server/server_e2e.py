#!/usr/bin/env python3
"""End-to-end tests of the reporting server: the library's own hosts (the
shared library natively, the DLL under Wine) send through the proxy setting
to a server on a scratch SQLite database; the tests read the database
directly and compare it with what the hosts sent, field by field.

Run by CTest with the paths in the environment:
  QOR_SERVER, QOR_SIGNING_TEXT_FILE, QOR_NATIVE_HOST, and for the DLL
  QOR_WIN32_HOST, QOR_WINE_RUN, QOR_WINE_PREFIX (skipped when absent).

    server_e2e.py [unittest arguments, e.g. BothTargets]
"""

import base64
import csv
import hashlib
import io
import json
import os
import queue
import re
import secrets
import select
import signal
import socket
import sqlite3
import struct
import subprocess
import tempfile
import threading
import time
import unittest

SERVER = os.environ.get("QOR_SERVER", "")
SIGNING_FILE = os.environ.get("QOR_SIGNING_TEXT_FILE", "")
NATIVE_HOST = os.environ.get("QOR_NATIVE_HOST", "")
WIN32_HOST = os.environ.get("QOR_WIN32_HOST", "")
WINE_RUN = os.environ.get("QOR_WINE_RUN", "")
WINE_PREFIX = os.environ.get("QOR_WINE_PREFIX", "")

PG = os.environ.get("QOR_TEST_DATABASE", "")  # a PostgreSQL database, else SQLite files
PSQL = os.environ.get("QOR_PSQL", "psql")

WAIT = 120  # seconds: the bound of every wait, wide for ASan and Wine


class Lines:
    """The lines of a pipe, read on a thread of their own."""

    def __init__(self, pipe):
        self.queue = queue.Queue()
        self.all = []
        self.thread = threading.Thread(target=self._read, args=(pipe,), daemon=True)
        self.thread.start()

    def _read(self, pipe):
        for raw in iter(pipe.readline, b""):
            self.queue.put(raw.decode("utf-8", "replace").rstrip("\r\n"))
        self.queue.put(None)

    def next(self, timeout=WAIT):
        line = self.queue.get(timeout=timeout)
        if line is not None:
            self.all.append(line)
        return line

    def until(self, predicate, timeout=WAIT):
        end = time.monotonic() + timeout
        while True:
            line = self.next(max(0.1, end - time.monotonic()))
            if line is None:
                raise AssertionError("the stream ended while waiting; lines: %r" % self.all[-20:])
            if predicate(line):
                return line


class Server:
    """One qor_server process on a database; its port from its first line."""

    def __init__(self, database, *extra):
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            [SERVER, "serve", "--database", database, "--signing-text-file", SIGNING_FILE, "--port", "0", *extra],
            stdout=subprocess.PIPE, stderr=self.errors)
        self.lines = Lines(self.process.stdout)
        first = self.lines.next(30)
        if first is None or not first.startswith("listening on 127.0.0.1:"):
            raise AssertionError("the server did not start: %r %s" % (first, self.error_text()))
        self.port = int(first.rsplit(":", 1)[1])
        self.stored = 0

    def wait_stored(self, count):
        """Waits until `count` more rows or UI batches (what a worker sends)
        have been committed; events are answered before their host goes on."""
        target = self.stored + count
        while self.stored < target:
            self.lines.until(lambda line: line.startswith(("stored regular ", "stored ui-batch ")))
            self.stored += 1

    def error_text(self):
        self.errors.seek(0)
        return self.errors.read().decode("utf-8", "replace")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=WAIT)

    def kill(self):
        self.process.kill()
        self.process.wait(timeout=WAIT)


class Host:
    """One run of server_host: natively, or the DLL's host under Wine."""

    def __init__(self, target, state_dir, port, worker, options, commands):
        os.makedirs(state_dir, exist_ok=True)
        env = dict(os.environ)
        if target == "wine":
            state = "Z:" + os.path.join(state_dir, "state.xml").replace("/", "\\")
            command = [WINE_RUN, WIN32_HOST]
            env.update(QOR_WINE_ARCH="win64", QOR_WINE_PREFIX=WINE_PREFIX)
        else:
            state = os.path.join(state_dir, "state.xml")
            command = [NATIVE_HOST]
        self.process = subprocess.Popen(command + [state, str(port), "1" if worker else "0", *options, *commands],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        env=env)
        self.lines = Lines(self.process.stdout)

    def wait_hold(self):
        self.lines.until(lambda line: line == "hold")

    def release(self):
        self.process.stdin.write(b"g")
        self.process.stdin.flush()

    def finish(self):
        while self.lines.next() is not None:
            pass
        code = self.process.wait(timeout=WAIT)
        if code != 0:
            raise AssertionError("host ended with %d: %r" % (code, self.lines.all))
        return self.lines.all


def mid_of(lines):
    return next(line.split(" ", 1)[1] for line in lines if line.startswith("mid "))


def ui_times(lines, commands):
    """(id, before, after) of each u: command, from the host's time lines."""
    ids = [int(c.split(":")[1], 0) for c in commands if c.startswith("u:")]
    times = [tuple(int(x) for x in line.split()[1:]) for line in lines if line.startswith("time ")]
    return [(i & 0xFFFF, before, after) for i, (before, after) in zip(ids, times)]


def run_batch(server, target, state_dir, record, expected_rows):
    """Records with a host that runs no worker (events go at once), then
    sends the queued rows and UI actions with a worker whose schedule is
    due; returns the machine id and the UI actions' times."""
    first = Host(target, state_dir, server.port, False, ["prepare"], record).finish()
    sender = Host(target, state_dir, server.port, True, ["due"], ["hold"])
    sender.wait_hold()
    server.wait_stored(expected_rows)
    sender.release()
    sender.finish()
    return mid_of(first), ui_times(first, record)


class Row:
    """A result row that reads as a tuple and as a mapping, as sqlite3.Row."""

    def __init__(self, names, values):
        self.names, self.values = names, values

    def __iter__(self):
        return iter(self.values)

    def __len__(self):
        return len(self.values)

    def keys(self):
        return list(self.names)

    def __getitem__(self, key):
        return self.values[self.names.index(key) if isinstance(key, str) else key]


class Rows(list):
    def fetchone(self):
        return self[0] if self else None

    def fetchall(self):
        return list(self)


class PostgresReader:
    """The database read with psql: the test's own reader, beside the server's."""

    def __init__(self, url):
        self.url = url

    @staticmethod
    def literal(value):
        if value is None:
            return "NULL"
        if isinstance(value, int):
            return str(value)
        return "'" + str(value).replace("'", "''") + "'"

    def execute(self, sql, params=()):
        parts = sql.split("?")
        if len(parts) - 1 != len(params):
            raise ValueError("parameters do not match: %s" % sql)
        text = parts[0] + "".join(self.literal(p) + rest for p, rest in zip(params, parts[1:]))
        if text.lstrip().upper().startswith("SELECT"):
            # As JSON, so that numbers and texts keep their types.
            text = "SELECT COALESCE(json_agg(q), '[]') FROM (%s) q" % text
        done = subprocess.run([PSQL, "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d", self.url, "-c", text],
                              capture_output=True, timeout=WAIT)
        if done.returncode != 0:
            raise AssertionError("psql: %s" % done.stderr.decode())
        output = done.stdout.decode("utf-8").strip()
        if not output.startswith("["):
            return Rows()
        rows = json.loads(output, object_pairs_hook=lambda pairs: pairs)
        return Rows(Row([k for k, _ in pairs], [v for _, v in pairs]) for pairs in rows)


def open_db(path):
    if path.startswith("postgresql://"):
        return PostgresReader(path)
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    db.row_factory = sqlite3.Row
    return db


RECORD = [
    "r:1:core,viewer", "r:1:core,viewer",
    "r2:2:0:caf\\u00e9 bar",
    "r2:3:1:AV",
    "u:17", "u:0x12345",
    "e:5:3:disk full",
    "e2:3:1:2:saved \\u00e9t\\u00e9 100%",
]
# What the worker sends from RECORD: three rows and one UI batch.
RECORD_SENDS = 4


def signing_text():
    with open(SIGNING_FILE, "rb") as f:
        return f.read().strip()


def signed_target(query, text=None):
    block = base64.b64encode(query).decode() if text is None else text
    digest = hashlib.sha1(block.encode() + signing_text()).hexdigest()
    return "/?%s&z=%s" % (block, digest)


def query(mid="0a1b-0", pid="120", usage=1, extra=b"", drop=None):
    pairs = [("v", "00003"), ("pid", pid), ("pv", "9.9"), ("mid", mid), ("lic", "1"), ("components", "x"),
             ("os", "Linux%20OS%206%2E1%2E0%2E0%20x86%5F64"), ("model", "PC"), ("marketing_id", ""),
             ("action", "0"), ("desc", ""), ("usage", str(usage))]
    text = "&".join("%s=%s" % p for p in pairs if p[0] != drop).encode()
    return text + extra


def http(port, raw, timeout=30):
    """Sends raw bytes; returns the status (0 when the server closed or
    reset the connection without an answer) and the body."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        try:
            s.sendall(raw)
        except (BrokenPipeError, ConnectionResetError):
            pass
        data = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        except ConnectionResetError:
            pass
    if not data.startswith(b"HTTP/"):
        return 0, b""
    head, _, body = data.partition(b"\r\n\r\n")
    return int(head.split(b" ", 2)[1]), body


def get(port, target, version="1.0"):
    return http(port, ("GET %s HTTP/%s\r\nHost: 127.0.0.1\r\n\r\n" % (target, version)).encode())


class ServerCase(unittest.TestCase):
    def setUp(self):
        if not SERVER or not NATIVE_HOST:
            self.skipTest("QOR_SERVER and QOR_NATIVE_HOST are not set")
        self.scratch = tempfile.TemporaryDirectory(prefix="qor-server-")
        self.addCleanup(self.scratch.cleanup)
        self.db_path = os.path.join(self.scratch.name, "reports.sqlite")
        if PG:
            # A database of its own for each test, in the scratch cluster.
            name = "t" + secrets.token_hex(6)
            PostgresReader(PG).execute("CREATE DATABASE %s" % name)
            self.addCleanup(lambda: PostgresReader(PG).execute("DROP DATABASE %s WITH (FORCE)" % name))
            self.db_path = PG.replace("/qor?", "/%s?" % name, 1)
        self.servers = []

    def tearDown(self):
        for server in self.servers:
            server.stop()

    def start(self, *extra):
        server = Server(self.db_path, *extra)
        self.servers.append(server)
        return server

    def check_batch(self, db, target, mid, times, batches=1):
        reports = [dict(r) for r in db.execute(
            "SELECT licence, components, usage, expired, product, version, marketing_id, os FROM reports "
            "WHERE machine_id = ? ORDER BY licence", (mid,))]
        expected = []
        for lic, components, usage, expired in [(1, "core,viewer", 2, None), (2, "café bar", 1, 0), (3, "AV", 1, 1)]:
            expected += [dict(licence=lic, components=components, usage=usage, expired=expired, product="120",
                              version="2013.0.1", marketing_id="reliability")] * batches
        self.assertEqual([{k: v for k, v in r.items() if k != "os"} for r in reports], expected)
        system = "Windows OS " if target == "wine" else "Linux OS "
        self.assertTrue(all(r["os"].startswith(system) for r in reports), reports)
        events = [tuple(r) for r in db.execute(
            "SELECT action, licence, description, expired FROM events WHERE machine_id = ? ORDER BY id", (mid,))]
        self.assertEqual(events, [(5, 3, "disk full", None), (3, 1, "saved été 100%", 1), (1, 0, "flush", None)]
                         * batches)
        actions = [tuple(r) for r in db.execute(
            "SELECT action_id, epoch_ms FROM ui_actions WHERE machine_id = ? ORDER BY epoch_ms", (mid,))]
        self.assertEqual(len(actions), len(times))
        for (action_id, epoch), (expected_id, before, after) in zip(actions, sorted(times, key=lambda t: t[1])):
            self.assertEqual(action_id, expected_id)
            self.assertTrue(before <= epoch <= after, (epoch, before, after))
        machine = db.execute("SELECT os, model, last_product, last_version FROM machines WHERE machine_id = ?",
                             (mid,)).fetchone()
        self.assertEqual(tuple(machine)[1:], ("PC", "120", "2013.0.1"))


class BothTargets(ServerCase):
    def test_hosts_of_both_targets_store_exactly_what_they_sent(self):
        server = self.start()
        targets = ["native"]
        if WIN32_HOST and os.path.exists(WIN32_HOST):
            targets.append("wine")
        elif os.environ.get("QOR_REQUIRE_WINE") == "1":
            self.fail("the Windows host %s is not built" % WIN32_HOST)
        print("targets:", ", ".join(targets), flush=True)
        for target in targets:
            with self.subTest(target):
                mid, times = run_batch(server, target, os.path.join(self.scratch.name, target), RECORD,
                                       RECORD_SENDS)
                self.check_batch(open_db(self.db_path), target, mid, times)
        db = open_db(self.db_path)
        self.assertEqual(db.execute("SELECT COUNT(*) FROM rejected").fetchone()[0], 0)

    def test_a_server_killed_between_two_batches_loses_nothing_it_answered(self):
        server = self.start()
        state = os.path.join(self.scratch.name, "native")
        mid, times = run_batch(server, "native", state, RECORD, RECORD_SENDS)
        server.kill()  # as a crash would: no orderly stop
        self.servers.remove(server)
        server = self.start()
        mid_again, more_times = run_batch(server, "native", state, RECORD, RECORD_SENDS)
        self.assertEqual(mid, mid_again)
        self.check_batch(open_db(self.db_path), "native", mid, times + more_times, batches=2)
        usage = open_db(self.db_path).execute(
            "SELECT SUM(usage) FROM reports WHERE components = 'core,viewer'").fetchone()[0]
        self.assertEqual(usage, 4)


class ManyHosts(ServerCase):
    HOSTS = 16

    def test_sixteen_hosts_at_once_lose_nothing_and_double_nothing(self):
        server = self.start()
        records = []
        for i in range(self.HOSTS):
            records.append(["r:1:h%d" % i] * 3 + ["r2:2:1:h%d" % i] + ["e:7:1:host%d" % i] * 5 +
                           ["u:%d" % (1000 + i * 10 + j) for j in range(3)])
        dirs = [os.path.join(self.scratch.name, "h%d" % i) for i in range(self.HOSTS)]
        recorders = [Host("native", dirs[i], server.port, False, ["prepare"], records[i]) for i in range(self.HOSTS)]
        outputs = [h.finish() for h in recorders]
        senders = [Host("native", dirs[i], server.port, True, ["due"], ["hold"]) for i in range(self.HOSTS)]
        for sender in senders:
            sender.wait_hold()
        server.wait_stored(self.HOSTS * 3)  # two rows and one UI batch each
        for sender in senders:
            sender.release()
        for sender in senders:
            sender.finish()
        db = open_db(self.db_path)
        for i in range(self.HOSTS):
            rows = [tuple(r) for r in db.execute(
                "SELECT licence, usage, expired FROM reports WHERE components = ? ORDER BY licence", ("h%d" % i,))]
            self.assertEqual(rows, [(1, 3, None), (2, 1, 1)], i)
            events = db.execute("SELECT COUNT(*) FROM events WHERE description = ?", ("host%d" % i,)).fetchone()[0]
            self.assertEqual(events, 5, i)
            ids = [r[0] for r in db.execute(
                "SELECT action_id FROM ui_actions WHERE action_id BETWEEN ? AND ? ORDER BY action_id",
                (1000 + i * 10, 1009 + i * 10))]
            self.assertEqual(ids, [1000 + i * 10 + j for j in range(3)], i)
        self.assertEqual(db.execute("SELECT COUNT(*) FROM events WHERE action = 1").fetchone()[0], self.HOSTS)
        self.assertEqual(db.execute("SELECT COUNT(*) FROM reports").fetchone()[0], self.HOSTS * 2)
        mids = {mid_of(o) for o in outputs}
        self.assertEqual(db.execute("SELECT COUNT(*) FROM machines").fetchone()[0], len(mids))


class Fleet(ServerCase):
    """Two server processes on one PostgreSQL database."""

    def test_two_servers_share_one_database_without_losing_or_doubling(self):
        if not PG:
            self.skipTest("QOR_TEST_DATABASE names no PostgreSQL database")
        servers = [self.start(), self.start()]
        hosts = 16
        dirs = [os.path.join(self.scratch.name, "h%d" % i) for i in range(hosts)]
        records = [["r:1:f%d" % i] * 2 + ["e:7:1:fleet%d" % i] * 3 + ["u:%d" % (2000 + i)] for i in range(hosts)]
        for h in [Host("native", dirs[i], servers[i % 2].port, False, ["prepare"], records[i]) for i in range(hosts)]:
            h.finish()
        senders = [Host("native", dirs[i], servers[i % 2].port, True, ["due"], ["hold"]) for i in range(hosts)]
        for sender in senders:
            sender.wait_hold()
        for server in servers:
            server.wait_stored(hosts)  # one row and one UI batch from each of its half
        for sender in senders:
            sender.release()
        for sender in senders:
            sender.finish()
        # One UI batch sent to both processes, as after a lost answer: stored once.
        body = struct.pack("<H", 2) + struct.pack("<Hq", 3001, 1700000000001) + struct.pack("<Hq", 3002, 1700000000002)
        target = signed_target(query(mid="fleet-0"))
        for server in servers:
            status, _ = http(server.port, ("POST %s HTTP/1.0\r\nContent-Length: %d\r\n\r\n" % (target, len(body))).encode()
                             + body)
            self.assertEqual(status, 200)
        db = open_db(self.db_path)
        for i in range(hosts):
            self.assertEqual([tuple(r) for r in db.execute(
                "SELECT licence, usage FROM reports WHERE components = ?", ("f%d" % i,))], [(1, 2)], i)
            self.assertEqual(db.execute("SELECT COUNT(*) FROM events WHERE description = ?",
                                        ("fleet%d" % i,)).fetchone()[0], 3, i)
            self.assertEqual(db.execute("SELECT COUNT(*) FROM ui_actions WHERE action_id = ?",
                                        (2000 + i,)).fetchone()[0], 1, i)
        self.assertEqual([tuple(r) for r in db.execute(
            "SELECT action_id, epoch_ms FROM ui_actions WHERE machine_id = 'fleet-0' ORDER BY action_id")],
            [(3001, 1700000000001), (3002, 1700000000002)])


class BadInput(ServerCase):
    def counts(self):
        db = open_db(self.db_path)
        return tuple(db.execute("SELECT COUNT(*) FROM %s" % t).fetchone()[0]
                     for t in ("reports", "events", "ui_actions"))

    def served(self, server, usage):
        """A good report still goes through, answered with the schedule."""
        status, body = get(server.port, signed_target(query(usage=usage)))
        self.assertEqual((status, body), (200, b"NextCall=86400\r\nNextUICall=3600"))

    def test_each_bad_request_is_refused_and_nothing_is_stored(self):
        server = self.start("--request-ms", "3000", "--idle-seconds", "2")
        good = query()
        good_block = base64.b64encode(good).decode()
        post_target = signed_target(good)
        cases = [
            ("wrong digest", lambda: get(server.port, "/?%s&z=%s" % (good_block, "0" * 40)), 403),
            ("digest of another signing text", lambda: get(server.port, "/?%s&z=%s" % (
                good_block, hashlib.sha1(good_block.encode() + b"x" * 39).hexdigest())), 403),
            ("no digest", lambda: get(server.port, "/?" + good_block), 400),
            ("no query", lambda: get(server.port, "/index.html"), 400),
            ("truncated Base64", lambda: get(server.port, signed_target(None, good_block[:len(good_block) // 4 * 4 - 3])), 400),
            ("a pair missing", lambda: get(server.port, signed_target(query(drop="mid"))), 400),
            ("a pair repeated", lambda: get(server.port, signed_target(query(extra=b"&pid=121"))), 400),
            ("a number that is none", lambda: get(server.port, signed_target(query(usage="1x"))), 400),
            ("another method", lambda: http(server.port, ("PUT %s HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n"
                                                          % post_target).encode()), 405),
            ("a UI batch whose length does not match its count", lambda: http(server.port, (
                "POST %s HTTP/1.0\r\nContent-Length: 12\r\n\r\n" % post_target).encode()
                + b"\x02\x00" + b"\x01" * 10), 400),
            ("a body over the limit, announced", lambda: http(server.port, (
                "POST %s HTTP/1.1\r\nHost: a\r\nContent-Length: 700000\r\n\r\n" % post_target).encode()
                + b"\x00" * 1000), 413),
            ("a body over the limit, chunked", lambda: http(server.port, (
                "POST %s HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n" % post_target).encode()
                + (b"10000\r\n" + b"\x00" * 0x10000 + b"\r\n") * 11 + b"0\r\n\r\n"), 413),
            ("a 10 MB request line", lambda: http(server.port, b"GET /?" + b"A" * (10 << 20) + b" HTTP/1.0\r\n\r\n"),
             (414, 0)),
            ("a 10 MB header", lambda: http(server.port, ("GET %s HTTP/1.0\r\nX: " % post_target).encode()
                                            + b"a" * (10 << 20) + b"\r\n\r\n"), (431, 413, 0)),
        ]
        before = self.counts()
        for usage, (name, send, expected) in enumerate(cases, 1):
            with self.subTest(name):
                status, _ = send()
                self.assertIn(status, expected if isinstance(expected, tuple) else (expected,))
                self.assertEqual(self.counts(), before)
                self.served(server, usage)
                before = self.counts()
        self.assertEqual(before, (len(cases), 0, 0))
        reasons = dict(open_db(self.db_path).execute("SELECT reason, SUM(count) FROM rejected GROUP BY reason"))
        self.assertEqual(reasons.get("bad_digest"), 2)
        self.assertEqual(reasons.get("bad_pairs"), 3)
        self.assertIn("rejected bad_digest from 127.0.0.1: the digest does not match", server.error_text())
        self.assertNotIn(good_block, server.error_text())

    def test_a_client_sending_one_byte_a_second_is_closed_at_the_time_limit(self):
        server = self.start("--request-ms", "3000", "--idle-seconds", "10")
        request = ("GET %s HTTP/1.0\r\n\r\n" % signed_target(query())).encode()
        with socket.create_connection(("127.0.0.1", server.port), timeout=30) as s:
            started = time.monotonic()
            closed = False
            for byte in request:
                # The pause is the test's input (a slow client), not a hand-shake.
                readable, _, _ = select.select([s], [], [], 1.0)
                if readable:
                    closed = True
                    break
                try:
                    s.send(bytes([byte]))
                except (BrokenPipeError, ConnectionResetError):
                    closed = True
                    break
            elapsed = time.monotonic() - started
        self.assertTrue(closed, "the slow client was never closed")
        self.assertLess(elapsed, 20)
        self.assertGreater(elapsed, 2)
        self.assertEqual(self.counts(), (0, 0, 0))
        self.served(server, 1)

    def test_a_thousand_connections_at_once_neither_stall_others_nor_store_anything(self):
        server = self.start("--request-ms", "4000", "--idle-seconds", "3")
        sockets = []
        try:
            for i in range(1000):
                s = socket.create_connection(("127.0.0.1", server.port), timeout=30)
                s.sendall(b"GET /?" if i % 2 else b"POST /?abc HTTP/1.1\r\nContent-Length: 100\r\n\r\nxx")
                sockets.append(s)
            self.served(server, 1)
            end = time.monotonic() + 60
            open_ones = list(sockets)
            while open_ones and time.monotonic() < end:
                readable, _, _ = select.select(open_ones, [], [], 1.0)
                for s in readable:
                    try:
                        s.recv(65536)
                    except ConnectionResetError:
                        pass
                    open_ones.remove(s)
            self.assertEqual(len(open_ones), 0, "connections the server never closed")
        finally:
            for s in sockets:
                s.close()
        self.assertEqual(self.counts(), (1, 0, 0))
        self.served(server, 2)


if __name__ == "__main__":
    unittest.main(verbosity=2)
