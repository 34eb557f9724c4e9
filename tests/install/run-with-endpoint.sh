#!/usr/bin/env bash
# Runs a host program against the reporting endpoint of tools/ and checks
# what the endpoint received: at least one report of the expected kind and
# every report with a verified digest.
#   run-with-endpoint.sh ENDPOINT KIND [VAR=VALUE...] -- COMMAND [ARGS...]
# "@PORT@" in the arguments becomes the endpoint's port; VAR=VALUE pairs go
# into the command's environment. The endpoint's output is read through a
# pipe with bounded waits: its first line names its port.
set -euo pipefail
endpoint=$1 kind=$2
shift 2
env_pairs=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do env_pairs+=("$1"); shift; done
[ "${1:-}" = "--" ] || { echo "usage: $0 ENDPOINT KIND [VAR=VALUE...] -- COMMAND..." >&2; exit 2; }
shift

work=$(mktemp -d)
endpoint_pid=
cleanup() {
  if [ -n "$endpoint_pid" ]; then kill "$endpoint_pid" 2>/dev/null || true; wait "$endpoint_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/endpoint.out"
"$endpoint" --next-call 3600 --next-ui-call 3600 >"$work/endpoint.out" 2>&1 &
endpoint_pid=$!
exec 3<"$work/endpoint.out"
first=
read -r -t 30 -u 3 first || true
port=$(echo "$first" | sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p')
[ -n "$port" ] || { echo "the endpoint did not start: $first" >&2; exit 1; }
args=()
for a in "$@"; do args+=("${a//@PORT@/$port}"); done
echo "== ${args[*]}"
status=0
env "${env_pairs[@]}" "${args[@]}" || status=$?

# The endpoint prints a report after it has answered it, so the host may
# be done before its line is written: read the endpoint's lines (each wait
# bounded) up to the first report of the expected kind.
touch "$work/endpoint.log"
while [ "$status" -eq 0 ] && read -r -t 30 -u 3 line; do
  echo "$line" >>"$work/endpoint.log"
  case $line in "$kind "*"| digest "*) break ;; esac
done
kill "$endpoint_pid" 2>/dev/null || true
wait "$endpoint_pid" 2>/dev/null || true
endpoint_pid=
exec 3<&-
echo "== the endpoint received"
cat "$work/endpoint.log"
[ "$status" -eq 0 ] || { echo "the host failed ($status)"; exit 1; }
if ! grep -q "^$kind .*| digest verified$" "$work/endpoint.log"; then
  echo "no $kind report with a verified digest arrived"; exit 1
fi
if grep -q ' | digest \(BAD\|missing\|not checked\)$' "$work/endpoint.log"; then
  echo "a report arrived without a verified digest"; exit 1
fi
