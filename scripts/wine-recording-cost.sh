#!/usr/bin/env bash
# A recording's cost under Wine: the time per QorRLRegularReport with QUEUED
# rows queued (the UI actions' figure counts only while the server has
# switched them on), and the wineserver requests
# per recording (the server trace of two runs that differ only in their
# number of recordings, so that what the initialisation costs drops out).
#   bash scripts/wine-recording-cost.sh [DLL] [QUEUED]   (default: the win32 build's DLL, 100)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dll=$(realpath "${1:-$root/build/win32/api/ReportLibrary.dll}")
queued=${2:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
i686-w64-mingw32-gcc -O2 -o "$work/cost.exe" "$root/scripts/wine-recording-cost.c"
export WINEPREFIX=${QOR_WINE_PREFIX:-$root/build/win32/wine/win64} WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
WINEDEBUG=-all wine "$work/cost.exe" "$dll" "$work/state.xml" "$queued" 2000
# Each traced run starts a wineserver of its own, whose trace is its output.
wineserver -w
# A request is a trace line "TID: name( ... )"; its reply line has " = ".
trace() {
  WINEDEBUG=+server wine "$work/cost.exe" "$dll" "$work/state.xml" "$queued" "$1" > /dev/null 2> "$work/raw-$1" || true
  wineserver -w
  grep -E '^[0-9a-f]+: [a-z_]+\(' "$work/raw-$1" | grep -v ') = ' > "$work/trace-$1" || true
}
trace 100
trace 300
# Each run makes COUNT regular reports and COUNT UI actions; on a new state
# file UI actions are off (each answers at once, without a request), so the
# difference counts the 200 more regular reports.
per() { awk -v a="$(grep -c -E "$1" "$work/trace-300")" -v b="$(grep -c -E "$1" "$work/trace-100")" 'BEGIN {printf "%.1f", (a - b) / 200}'; }
echo "wineserver requests per QorRLRegularReport: $(per '.') (file opens $(per ': (open_file|create_file)\('), handle closes $(per ': close_handle\('))"
echo "most frequent requests per QorRLRegularReport:"
for name in $(sed -E 's/^[0-9a-f]+: ([a-z_]+)\(.*/\1/' "$work/trace-300" | sort | uniq -c | sort -rn | head -8 | awk '{print $2}'); do
  echo "  $name $(per ": $name\\(")"
done
