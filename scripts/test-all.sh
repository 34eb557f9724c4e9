#!/usr/bin/env bash
# Builds and tests both targets: the Windows DLL under Wine (WoW64 and 32-bit
# prefixes), the plain native library as a host loads it (package, consumer,
# exports), the whole native suite under ASan/UBSan, the threaded tests under
# TSan, a short run of every fuzzer and the release build. Counts come from
# ctest's exit status and JUnit reports; ends with one summary line.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh || exit 1

jobs=${QOR_JOBS:-8}   # the machine is shared: at most eight jobs
logdir=$root/build/logs
mkdir -p "$logdir"
passed=0 failed=0 status=0

# Passed, failed and skipped test cases of a ctest JUnit report.
junit_counts() {  # file
  python3 - "$1" <<'PY'
import sys
import xml.etree.ElementTree as ET
passed = failed = skipped = 0
for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    if case.find("failure") is not None or case.find("error") is not None:
        failed += 1
    elif case.find("skipped") is not None or case.get("status") in ("notrun", "disabled"):
        skipped += 1
    else:
        passed += 1
print(passed, failed, skipped)
PY
}

run_suite() {  # preset [ctest arguments...]
  local preset=$1; shift
  local junit=$logdir/junit-$preset.xml
  echo "== $preset: configure and build"
  if ! cmake --preset "$preset" >"$logdir/configure-$preset.log" 2>&1; then
    cat "$logdir/configure-$preset.log"; status=1; failed=$((failed + 1)); return
  fi
  if ! cmake --build --preset "$preset" -j "$jobs" >"$logdir/build-$preset.log" 2>&1; then
    grep -E "error|FAILED" "$logdir/build-$preset.log" | head -40; status=1; failed=$((failed + 1)); return
  fi
  echo "== $preset: tests${*:+ $*}"
  rm -f "$junit"
  local rc=0
  ctest --preset "$preset" -j "$jobs" --output-junit "$junit" "$@" >"$logdir/ctest-$preset.log" 2>&1 || rc=$?
  local p=0 f=0 k=0
  [ -f "$junit" ] && read -r p f k < <(junit_counts "$junit")
  if [ "$rc" -ne 0 ]; then
    grep -E "\*\*\*|Failed|Timeout|Not Run" "$logdir/ctest-$preset.log" | grep -v "tests passed" || true
    # ctest failed without a failed case (no tests, a crash of ctest itself).
    [ "$f" -gt 0 ] || f=1
    status=1
  fi
  echo "$preset: $p passed, $f failed, $k skipped (log: $logdir/ctest-$preset.log)"
  passed=$((passed + p)); failed=$((failed + f))
}

run_suite win32
for arch in win64 win32; do
  [ -d "build/win32/wine/$arch" ] && WINEPREFIX="$root/build/win32/wine/$arch" wineserver -k 2>/dev/null || true
done
run_suite linux -L library         # the library as a host loads it, no sanitizers
run_suite linux-asan               # the whole native suite under ASan and UBSan
run_suite linux-tsan               # the threaded tests under TSan (the preset's filter)

echo "== fuzzers"
if cmake --preset linux-fuzz >"$logdir/configure-fuzz.log" 2>&1 &&
   cmake --build --preset linux-fuzz -j "$jobs" >"$logdir/build-fuzz.log" 2>&1; then
  for fuzzer in $(find build/linux-fuzz/fuzz -type f -name 'fuzz_*' -perm -u+x | sort); do
    name=$(basename "$fuzzer")
    corpus=build/linux-fuzz/corpus/$name; mkdir -p "$corpus"
    seeds=$root/fuzz/seeds/${name#fuzz_}; [ -d "$seeds" ] || seeds=""
    dict=$root/fuzz/${name#fuzz_}/${name#fuzz_}.dict; [ -f "$dict" ] && dict="-dict=$dict" || dict=""
    if "$fuzzer" -max_total_time="${QOR_FUZZ_SECONDS:-20}" -rss_limit_mb=2048 $dict "$corpus" $seeds \
         >"$logdir/$name.log" 2>&1; then
      echo "$name: no finding"; passed=$((passed + 1))
    else
      echo "$name: FINDING"; tail -n 30 "$logdir/$name.log"; failed=$((failed + 1)); status=1
    fi
  done
else
  grep -E "error|FAILED" "$logdir/build-fuzz.log" "$logdir/configure-fuzz.log" | head -20; status=1
  failed=$((failed + 1))
fi

echo "== benchmarks build"
if cmake --preset linux-release >"$logdir/configure-release.log" 2>&1 &&
   cmake --build --preset linux-release -j "$jobs" >"$logdir/build-release.log" 2>&1; then
  echo "benchmarks built"
else
  grep -E "error|FAILED" "$logdir/configure-release.log" "$logdir/build-release.log" | head -20; status=1
  failed=$((failed + 1))
fi

echo "tests: $passed passed, $failed failed"
exit $status
