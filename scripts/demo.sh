#!/usr/bin/env bash
# The main job: builds both targets and runs the sample host, which loads the
# DLL under Wine and the shared library natively, calls every export and
# prints each result code by name.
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
for preset in win32 linux-release; do
  quiet "$logdir/demo-configure-$preset.log" cmake --preset "$preset"
  quiet "$logdir/demo-build-$preset.log" cmake --build --preset "$preset" -j "$jobs" --target ReportLibrary host_sample
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "== Windows DLL under Wine (WoW64 prefix)"
(cd "$work" && QOR_WINE_ARCH=win64 QOR_WINE_PREFIX="$root/build/win32/wine/win64" \
   "$root/scripts/wine-run.sh" "$root/build/win32/samples/host_sample.exe" "$root/build/win32/api/ReportLibrary.dll")
echo "== Linux shared library"
(cd "$work" && "$root/build/linux-release/samples/host_sample" "$root/build/linux-release/api/libReportLibrary.so")
