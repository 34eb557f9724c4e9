#!/usr/bin/env python3
"""The dashboard in a real browser: the library's own hosts (natively, and
the DLL under Wine when it is built) fill a scratch database through the
server; headless Chromium then loads every page after logging in with the
configured token. Each page's numbers must equal the database's; the
browser logs no console message, connects to nothing but loopback (its
net log), and leaves a screenshot of each page in QOR_LOG_DIR.

Environment: as server_e2e.py, plus QOR_CHROMIUM and QOR_LOG_DIR.
"""

import html.parser
import json
import os
import secrets
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import server_e2e as e2e  # noqa: E402

CHROMIUM = os.environ.get("QOR_CHROMIUM", "") or shutil.which("chromium") or ""
LOG_DIR = os.environ.get("QOR_LOG_DIR", tempfile.gettempdir())
PAGES = ["overview", "products", "licences", "systems", "components", "events", "ui-actions"]


class PageReader(html.parser.HTMLParser):
    """The figures (dd id="figure-NAME") and tables (table id="table-NAME")
    of a page as the browser's DOM holds them."""

    def __init__(self):
        super().__init__()
        self.figures, self.tables = {}, {}
        self.figure = self.table = None
        self.row = self.cell = None
        self.external = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        for name in ("src", "href", "action"):
            value = attrs.get(name) or ""
            if value.startswith(("http:", "https:", "//")) and not value.startswith("http://127.0.0.1"):
                self.external.append(value)
        if tag == "dd" and attrs.get("id", "").startswith("figure-"):
            self.figure = attrs["id"][len("figure-"):]
            self.figures[self.figure] = ""
        elif tag == "table":
            self.table = attrs.get("id", "")[len("table-"):]
            self.tables[self.table] = []
        elif tag == "tr" and self.table is not None:
            self.row = []
        elif tag == "td" and self.row is not None:
            self.cell = ""

    def handle_endtag(self, tag):
        if tag == "dd":
            self.figure = None
        elif tag == "td" and self.cell is not None:
            self.row.append(self.cell)
            self.cell = None
        elif tag == "tr" and self.row is not None:
            if self.row:
                self.tables[self.table].append(tuple(self.row))
            self.row = None
        elif tag == "table":
            self.table = None

    def handle_data(self, data):
        if self.figure is not None:
            self.figures[self.figure] += data
        if self.cell is not None:
            self.cell += data


def text_rows(rows):
    return [tuple("" if v is None else str(v) for v in row) for row in rows]


class Browser:
    def __init__(self, scratch):
        self.scratch = scratch
        self.runs = 0

    def run(self, url, mode):
        """One headless run (--dump-dom, or --screenshot=FILE); its output,
        its log and the addresses it connected to."""
        self.runs += 1
        profile = os.path.join(self.scratch, "profile-%d" % self.runs)
        net_log = os.path.join(self.scratch, "net-%d.json" % self.runs)
        command = [CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0",
                   "--log-net-log=" + net_log, "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                   "--window-size=1280,1800", mode, url]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        done = subprocess.run(command, capture_output=True, timeout=120, cwd=self.scratch)
        if done.returncode != 0:
            raise AssertionError("chromium ended with %d: %s" % (done.returncode, done.stderr[-2000:]))
        return done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace"), connected(net_log)


def connected(net_log):
    """Every address the browser opened a TCP connection to."""
    with open(net_log, encoding="utf-8") as f:
        log = json.load(f)
    names = {value: name for name, value in log["constants"]["logEventTypes"].items()}
    addresses = set()
    for event in log.get("events", []):
        if names.get(event.get("type")) in ("TCP_CONNECT", "TCP_CONNECT_ATTEMPT"):
            params = event.get("params", {})
            for address in params.get("address_list", []) + ([params["address"]] if "address" in params else []):
                addresses.add(address)
    return addresses


class DashboardInBrowser(e2e.ServerCase):
    def test_every_page_shows_the_databases_numbers(self):
        if not CHROMIUM:
            self.skipTest("chromium is not installed")
        token = secrets.token_hex(16)
        login = os.path.join(self.scratch.name, "login.json")
        with open(login, "wb") as f:
            f.write(subprocess.run([e2e.SERVER, "hash-secret"], input=token.encode(), capture_output=True,
                                   check=True, timeout=60).stdout)
        server = self.start("--dashboard-port", "0", "--dashboard-login", login)
        dashboard = int(server.lines.next(30).rsplit(":", 1)[1])
        targets = ["native"] + (["wine"] if e2e.WIN32_HOST and os.path.exists(e2e.WIN32_HOST) else [])
        for target in targets:
            e2e.run_batch(server, target, os.path.join(self.scratch.name, target), e2e.RECORD, e2e.RECORD_SENDS)
        # A refused request too, so that the overview has one to show.
        self.assertEqual(e2e.get(server.port, "/?abc&z=" + "0" * 40)[0], 403)
        server.stop()  # every report committed; the database is read while nothing writes
        self.servers.remove(server)
        server = self.start("--dashboard-port", "0", "--dashboard-login", login)
        dashboard = int(server.lines.next(30).rsplit(":", 1)[1])

        db = e2e.open_db(self.db_path)
        expected = {
            "overview": {
                "figures": {
                    "installations": db.execute("SELECT COUNT(*) FROM machines").fetchone()[0],
                    "reports": db.execute("SELECT COUNT(*) FROM reports").fetchone()[0],
                    "usage": db.execute("SELECT SUM(usage) FROM reports").fetchone()[0],
                    "events": db.execute("SELECT COUNT(*) FROM events").fetchone()[0],
                    "ui_actions": db.execute("SELECT COUNT(*) FROM ui_actions").fetchone()[0],
                    "rejected": db.execute("SELECT SUM(count) FROM rejected").fetchone()[0],
                    "active_30_days": db.execute("SELECT COUNT(*) FROM machines").fetchone()[0],
                },
                "rejected": text_rows(db.execute(
                    "SELECT reason, SUM(count) FROM rejected GROUP BY reason ORDER BY reason")),
            },
            "products": {"versions": text_rows(db.execute(
                "SELECT product, version, COUNT(DISTINCT machine_id), COUNT(*), SUM(usage) FROM reports "
                "GROUP BY product, version ORDER BY product, version"))},
            "licences": {"licences": text_rows(db.execute(
                "SELECT licence, COUNT(DISTINCT machine_id), COUNT(*), SUM(usage) FROM reports "
                "GROUP BY licence ORDER BY licence"))},
            "systems": {"systems": text_rows(db.execute("SELECT os, COUNT(*) FROM machines GROUP BY os ORDER BY os")),
                        "models": text_rows(db.execute(
                            "SELECT model, COUNT(*) FROM machines GROUP BY model ORDER BY model"))},
            "components": {"components": text_rows(db.execute(
                "SELECT components, COUNT(DISTINCT machine_id), COUNT(*), SUM(usage) FROM reports "
                "GROUP BY components ORDER BY components"))},
            "events": {"events_by_action": text_rows(db.execute(
                "SELECT action, COUNT(*), COUNT(DISTINCT machine_id) FROM events GROUP BY action ORDER BY action")),
                "latest_events": [tuple(r) for r in text_rows(db.execute(
                    "SELECT machine_id, product, version, action, description, licence FROM events "
                    "ORDER BY received DESC, id DESC LIMIT 100"))]},
            "ui-actions": {"ui_by_id": text_rows(db.execute(
                "SELECT action_id, COUNT(*), COUNT(DISTINCT machine_id) FROM ui_actions GROUP BY action_id "
                "ORDER BY action_id"))},
        }
        self.assertEqual(expected["overview"]["figures"]["events"], 3 * len(targets))

        browser = Browser(self.scratch.name)
        loopback = ("127.0.0.1:%d" % dashboard,)
        os.makedirs(LOG_DIR, exist_ok=True)
        for page in PAGES:
            with self.subTest(page):
                url = "http://127.0.0.1:%d/login?token=%s&next=/dashboard/%s" % (dashboard, token, page)
                dom, log, addresses = browser.run(url, "--dump-dom")
                reader = PageReader()
                reader.feed(dom)
                self.assertIn("<h1>", dom)
                self.assertEqual(reader.external, [])
                self.assertNotIn("CONSOLE", log)
                self.assertEqual(addresses - set(loopback), set(), "connections beyond the dashboard")
                for name, rows in expected[page].items():
                    if name == "figures":
                        shown = {k: int(v) for k, v in reader.figures.items() if k in rows}
                        self.assertEqual(shown, rows)
                    elif name == "latest_events":
                        self.assertEqual([r[1:] for r in reader.tables[name]], rows)
                    else:
                        self.assertEqual(reader.tables[name], rows, name)
                shot = os.path.join(LOG_DIR, "dashboard-%s-%s.png" % ("postgresql" if e2e.PG else "sqlite", page))
                _, log, addresses = browser.run(url, "--screenshot=" + shot)
                self.assertNotIn("CONSOLE", log)
                self.assertEqual(addresses - set(loopback), set())
                self.assertGreater(os.path.getsize(shot), 1000)
        # Without the login, nothing is shown.
        self.assertEqual(e2e.http(dashboard, b"GET /dashboard/overview.json HTTP/1.0\r\n\r\n")[0], 401)
        status, body = e2e.http(dashboard, ("GET /login?token=%s HTTP/1.0\r\n\r\n" % ("x" + token)).encode())
        self.assertEqual(status, 403)


if __name__ == "__main__":
    unittest.main(verbosity=2)
