#!/usr/bin/env bash
# The main job: builds both targets and runs the sample host, which loads the
# DLL under Wine and the shared library natively, calls every export and
# prints each result code by name.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
jobs=$(nproc)
for preset in win32 linux-release; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" --target ReportLibrary host_sample >/dev/null
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "== Windows DLL under Wine (WoW64 prefix)"
(cd "$work" && QOR_WINE_ARCH=win64 QOR_WINE_PREFIX="$root/build/win32/wine/win64" \
   "$root/scripts/wine-run.sh" "$root/build/win32/samples/host_sample.exe" "$root/build/win32/api/ReportLibrary.dll")
echo "== Linux shared library"
(cd "$work" && "$root/build/linux-release/samples/host_sample" "$root/build/linux-release/api/libReportLibrary.so")
