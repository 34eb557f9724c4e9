#!/usr/bin/env bash
# Runs a GoogleTest program: the arguments are the command that starts it
# (the program, or a runner followed by the program and its arguments). It
# passes only when the command ended with status 0 and the program printed
# its closing summary with every test it ran counted as passed or skipped, so
# that a program that left early through exit(0), or was ended from outside
# with status 0, fails. A non-zero status is passed on (77 may mean skipped);
# the output is passed through unchanged.
set -uo pipefail
[ $# -gt 0 ] || { echo "usage: run-gtest.sh COMMAND [ARGUMENTS...]" >&2; exit 2; }
log=$(mktemp "${TMPDIR:-/tmp}/qor-gtest.XXXXXX") || exit 1
trap 'rm -f "$log"' EXIT

"$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ]; then
  echo "run-gtest: the program ended with status $status" >&2
  exit "$status"
fi

# The last summary lines count: a death test's child prints its own output
# before the parent's summary. Wine's console output ends lines with CR LF.
summary() {  # pattern (extended, matched at the start of a line), field
  tr -d '\r' <"$log" | grep -E "^$1" | tail -n 1 | awk -v f="$2" '{ print $f }'
}
ran=$(summary '\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran\.' 2)
passed=$(summary '\[  PASSED  \] [0-9]+ tests?\.' 4)
skipped=$(summary '\[  SKIPPED \] [0-9]+ tests?, listed below:' 4)
if [ -z "$ran" ] || [ -z "$passed" ]; then
  echo "run-gtest: status 0, but no closing summary: the program ended before its tests did" >&2
  exit 1
fi
if [ $((passed + ${skipped:-0})) -ne "$ran" ]; then
  echo "run-gtest: $ran tests ran, but only $passed passed and ${skipped:-0} were skipped" >&2
  exit 1
fi
exit 0
