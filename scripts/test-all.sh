#!/usr/bin/env bash
# Builds and tests both targets: the Windows DLL under Wine (WoW64 and 32-bit
# prefixes), the native library under ASan/UBSan, the threaded tests under
# TSan, and a short run of every fuzzer. Ends with one summary line.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh || exit 1

jobs=$(nproc)
logdir=build/logs
mkdir -p "$logdir"
passed=0 failed=0 status=0

run_suite() {  # preset
  local preset=$1 log=$logdir/ctest-$1.log
  echo "== $preset: configure and build"
  if ! cmake --preset "$preset" >"$logdir/configure-$preset.log" 2>&1; then
    cat "$logdir/configure-$preset.log"; status=1; return
  fi
  if ! cmake --build --preset "$preset" -j "$jobs" >"$logdir/build-$preset.log" 2>&1; then
    grep -E "error|FAILED" "$logdir/build-$preset.log" | head -40; status=1; return
  fi
  echo "== $preset: tests"
  ctest --preset "$preset" 2>&1 | tee "$log" | grep -E "tests passed|Failed|\*\*\*|Timeout|Not Run" || true
  local line p f
  line=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$log" | tail -n1)
  if [ -z "$line" ]; then
    grep -q "No tests were found" "$log" && return
    status=1; return
  fi
  f=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
  p=$(( $(echo "$line" | sed -E 's/.*out of ([0-9]+).*/\1/') - f ))
  passed=$((passed + p)); failed=$((failed + f))
  [ "$f" -eq 0 ] || status=1
}

run_suite win32
for arch in win64 win32; do
  [ -d "build/win32/wine/$arch" ] && WINEPREFIX="$root/build/win32/wine/$arch" wineserver -k 2>/dev/null || true
done
run_suite linux
run_suite linux-tsan

echo "== fuzzers"
if cmake --preset linux-fuzz >"$logdir/configure-fuzz.log" 2>&1 &&
   cmake --build --preset linux-fuzz -j "$jobs" >"$logdir/build-fuzz.log" 2>&1; then
  for fuzzer in $(find build/linux-fuzz/fuzz -type f -name 'fuzz_*' -perm -u+x | sort); do
    name=$(basename "$fuzzer")
    corpus=build/linux-fuzz/corpus/$name; mkdir -p "$corpus"
    seeds=$root/fuzz/seeds/${name#fuzz_}; [ -d "$seeds" ] || seeds=""
    if "$fuzzer" -max_total_time="${QOR_FUZZ_SECONDS:-20}" -rss_limit_mb=2048 "$corpus" $seeds \
         >"$logdir/$name.log" 2>&1; then
      echo "$name: no finding"; passed=$((passed + 1))
    else
      echo "$name: FINDING"; tail -n 30 "$logdir/$name.log"; failed=$((failed + 1)); status=1
    fi
  done
else
  grep -E "error|FAILED" "$logdir/build-fuzz.log" "$logdir/configure-fuzz.log" | head -20; status=1
fi

echo "== benchmarks build"
if cmake --preset linux-release >"$logdir/configure-release.log" 2>&1 &&
   cmake --build --preset linux-release -j "$jobs" >"$logdir/build-release.log" 2>&1; then
  echo "benchmarks built"
else
  grep -E "error|FAILED" "$logdir/build-release.log" | head -20; status=1
fi

echo "tests: $passed passed, $failed failed"
exit $status
