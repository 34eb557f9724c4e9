#!/usr/bin/env bash
# The library end to end: builds both targets, starts the reporting endpoint
# of tools/ on a loopback port, runs the sample host against the DLL under
# Wine and against the shared library natively (all requests go to the
# endpoint through the proxy setting), shows what the endpoint received and
# stops it.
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
quiet "$logdir/demo-build-linux.log" cmake --build --preset linux -j "$jobs" --target ReportLibrary host_sample report_endpoint

work=$(mktemp -d)
endpoint_pid=
stop_endpoint() {
  if [ -n "$endpoint_pid" ]; then
    kill "$endpoint_pid" 2>/dev/null || true
    wait "$endpoint_pid" 2>/dev/null || true
    endpoint_pid=
  fi
}
trap 'stop_endpoint; rm -rf "$work"' EXIT

# The endpoint prints its port on its first line.
"$root/build/linux/tools/report_endpoint/report_endpoint" --next-call 7200 --next-ui-call 3600 \
  >"$work/endpoint.log" 2>&1 &
endpoint_pid=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/endpoint.log")
  [ -n "$port" ] && break
  kill -0 "$endpoint_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  cat "$work/endpoint.log" >&2
  echo "failed: the reporting endpoint did not start" >&2
  exit 1
fi
echo "== reporting endpoint on 127.0.0.1:$port"

mkdir -p "$work/win32" "$work/linux"
status=0
echo "== Windows DLL under Wine (WoW64 prefix)"
# Wine sees the Linux file system as drive Z:.
QOR_WINE_ARCH=win64 QOR_WINE_PREFIX="$root/build/win32/wine/win64" \
  "$root/scripts/wine-run.sh" "$root/build/win32/samples/host_sample.exe" \
  "$root/build/win32/api/ReportLibrary.dll" "Z:${work//\//\\}\\win32" "$port" || status=1
echo "== Linux shared library"
"$root/build/linux/samples/host_sample" "$root/build/linux/api/libReportLibrary.so" "$work/linux" "$port" || status=1

stop_endpoint
echo "== what the endpoint received"
cat "$work/endpoint.log"
if grep -q ' | digest \(BAD\|missing\|not checked\)$' "$work/endpoint.log"; then
  echo "failed: a report arrived without a verified digest" >&2
  status=1
fi
exit $status
