#!/usr/bin/env bash
# The reliability programs at full length against one built preset:
#   bash scripts/reliability-full.sh [linux-asan|linux-tsan|linux|win32]   (default linux-asan)
# Lengths (CI runs the short form through ctest):
#   QOR_LOAD_PROCESSES       host processes sharing one state file (8)
#   QOR_LOAD_RECORDINGS      regular reports and UI actions per host (1000)
#   QOR_RELIABILITY_KILLS    hosts killed while recording (300)
#   QOR_RELIABILITY_SAVE_KILLS  hosts killed while saving, per workload (1000)
#   QOR_RELIABILITY_UNLOADS  load, destroy and unload rounds (200)
#   QOR_RELIABILITY_CALLS    exported calls of the resource loop (100000)
#   QOR_RELIABILITY_REDIRECT_EXCHANGES  exchanges of five redirects each, one after another (10000)
# Under win32 every program runs in the build's 32-bit Wine prefix.
# Prints each program's figures; exits non-zero when one fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-linux-asan}
build=$root/build/$preset
[ -d "$build/tests/stress" ] || { echo "build the $preset preset first" >&2; exit 1; }
export QOR_RELIABILITY_KILLS=${QOR_RELIABILITY_KILLS:-300}
export QOR_RELIABILITY_SAVE_KILLS=${QOR_RELIABILITY_SAVE_KILLS:-1000}
export QOR_RELIABILITY_UNLOADS=${QOR_RELIABILITY_UNLOADS:-200}
export QOR_RELIABILITY_CALLS=${QOR_RELIABILITY_CALLS:-100000}
export QOR_RELIABILITY_REDIRECT_EXCHANGES=${QOR_RELIABILITY_REDIRECT_EXCHANGES:-10000}
processes=${QOR_LOAD_PROCESSES:-8}
recordings=${QOR_LOAD_RECORDINGS:-1000}

run() {  # program [arguments...]
  if [ "$preset" = win32 ]; then
    QOR_WINE_ARCH=win32 QOR_WINE_PREFIX=$build/wine/win32 "$root/scripts/wine-run.sh" "$1.exe" "${@:2}"
  else
    "$@"
  fi
}

status=0
cd "$build/tests/stress"
echo "== $preset: load, $processes hosts x $recordings recordings"
time run ./stress_load --processes "$processes" --recordings "$recordings" || status=1
echo "== $preset: faults ($QOR_RELIABILITY_KILLS kills, $QOR_RELIABILITY_UNLOADS unloads) and resources ($QOR_RELIABILITY_CALLS calls)"
time run ./test_reliability --gtest_filter=-UnloadAfterDestroy.* || status=1
# Alone: the other tests keep the library loaded for the whole program.
time run ./test_reliability --gtest_filter=UnloadAfterDestroy.* || status=1
echo "== $preset: $QOR_RELIABILITY_REDIRECT_EXCHANGES redirected exchanges one after another"
(cd "$build/tests/protocol" && time run ./test_http --gtest_filter=HttpRedirectChurn.*) || status=1
echo "== $preset: hosts killed while saving ($QOR_RELIABILITY_SAVE_KILLS kills per workload)"
time run ./test_save_kill || status=1
exit $status
