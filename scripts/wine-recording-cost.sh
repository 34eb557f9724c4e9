#!/usr/bin/env bash
# A recording's cost under Wine: the time per QorRLRegularReport and
# QorRLUIActionReport with QUEUED rows queued, and the wineserver requests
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
# A request is a trace line "TID: name( ... )"; its reply line has " = ".
trace() { WINEDEBUG=+server wine "$work/cost.exe" "$dll" "$work/state.xml" "$queued" "$1" 2>&1 >/dev/null | grep -E '^[0-9a-f]+: [a-z_]+\(' | grep -v ') = ' > "$work/trace-$1" || true; }
trace 100
trace 300
per() { awk -v a="$(grep -c -E "$1" "$work/trace-300")" -v b="$(grep -c -E "$1" "$work/trace-100")" 'BEGIN {printf "%.1f", (a - b) / 400}'; }
echo "wineserver requests per recording: $(per '.') (file opens $(per ': (open_file|create_file)\('), handle closes $(per ': close_handle\('))"
