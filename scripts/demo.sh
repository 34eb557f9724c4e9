#!/usr/bin/env bash
# The library end to end: builds both targets and the reporting server,
# starts the server on a loopback port with a scratch SQLite database, runs
# the sample host against the DLL under Wine and against the shared library
# natively (all requests go to the server through the proxy setting), shows
# what the server stored, stops it and ends with the server's summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
jobs=${QOR_JOBS:-8}   # the machine is shared: at most eight jobs
logdir=$root/build/logs
mkdir -p "$logdir"
# Quiet when a step succeeds; its whole output when it fails.
quiet() {  # log command...
  local log=$1; shift
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "failed: $* (log: $log)" >&2
    exit 1
  fi
}
quiet "$logdir/demo-configure-win32.log" cmake --preset win32
quiet "$logdir/demo-build-win32.log" cmake --build --preset win32 -j "$jobs" --target ReportLibrary host_sample
quiet "$logdir/demo-configure-linux.log" cmake --preset linux
quiet "$logdir/demo-build-linux.log" cmake --build --preset linux -j "$jobs" --target ReportLibrary host_sample qor_server

work=$(mktemp -d)
server=$root/build/linux/server/app/qor_server
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}
trap 'stop_server; rm -rf "$work"' EXIT

# The server prints its port on its first line. It checks digests against
# the build's signing text, which it reads from the build's file (never
# printed); the policy answers NextCall=7200 and NextUICall=3600.
printf '{"default": {"next_call": 7200, "next_ui_call": 3600}}\n' >"$work/policy.json"
# The dashboard's login for this run: a random token, kept only as its hash.
token=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
printf '%s\n' "$token" | "$server" hash-secret >"$work/login.json"
"$server" serve --port 0 --database "$work/reports.sqlite" --policy "$work/policy.json" \
  --signing-text-file "$root/build/linux/server/build-signing-text" \
  --dashboard-port 0 --dashboard-login "$work/login.json" \
  >"$work/server.log" 2>"$work/server-errors.log" &
server_pid=$!
port=
dashboard_port=
for _ in $(seq 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/server.log")
  dashboard_port=$(sed -n 's/^dashboard on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/server.log")
  [ -n "$port" ] && [ -n "$dashboard_port" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  cat "$work/server.log" >&2
  cat "$work/server-errors.log" >&2
  echo "failed: the reporting server did not start" >&2
  exit 1
fi
echo "== reporting server on 127.0.0.1:$port (database $work/reports.sqlite)"

mkdir -p "$work/win32" "$work/linux"
status=0
echo "== Windows DLL under Wine (WoW64 prefix)"
# Wine sees the Linux file system as drive Z:.
QOR_WINE_ARCH=win64 QOR_WINE_PREFIX="$root/build/win32/wine/win64" \
  "$root/scripts/wine-run.sh" "$root/build/win32/samples/host_sample.exe" \
  "$root/build/win32/api/ReportLibrary.dll" "Z:${work//\//\\}\\win32" "$port" || status=1
echo "== Linux shared library"
"$root/build/linux/samples/host_sample" "$root/build/linux/api/libReportLibrary.so" "$work/linux" "$port" || status=1

# The dashboard's overview, as headless Chromium shows it.
shot=$logdir/demo-dashboard-overview.png
rm -f "$shot"
browser_flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
  --disable-component-update --disable-sync "--user-data-dir=$work/browser" --window-size=1280,1800
  "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1")
[ "$(id -u)" -eq 0 ] && browser_flags+=(--no-sandbox)
if command -v chromium >/dev/null &&
   timeout 120 chromium "${browser_flags[@]}" "--screenshot=$shot" \
     "http://127.0.0.1:$dashboard_port/login?token=$token&next=/dashboard/overview" >"$work/browser.log" 2>&1 &&
   [ -s "$shot" ]; then
  dashboard_line="== the dashboard's overview: $shot"
else
  dashboard_line="== no screenshot of the dashboard (chromium missing or failed; log: $work/browser.log)"
fi

stop_server
echo "== what the server verified and stored"
cat "$work/server.log"
if grep -q '^rejected ' "$work/server-errors.log"; then
  cat "$work/server-errors.log"
  echo "failed: the server refused a report (a digest that does not verify, or an unreadable request)" >&2
  status=1
fi
echo "$dashboard_line"
echo "== the server's summary"
"$server" summary --database "$work/reports.sqlite" || status=1
exit $status
