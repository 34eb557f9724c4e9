#!/usr/bin/env bash
# Runs a test program (the arguments) beside a scratch directory of things a
# hostile local user plants where the library expects its files, made with
# the host's own POSIX calls so that the same names serve the native program
# and the DLL under Wine (which reaches them through its Z: drive):
#   outside/secret.txt   a file the links lead to (bytes and mode checked after)
#   outside/folder/      a directory the links lead to (must stay empty)
#   planted/link-file    -> outside/secret.txt
#   planted/link-dir     -> outside/folder
#   planted/link-dangling -> outside/missing (must stay missing)
#   planted/fifo         a FIFO nobody reads or writes
#   planted/directory/   a directory (must stay empty)
#   planted/device       a character device (/dev/null's), only when run as root
# The directory is passed in QOR_PLANTED_DIR. After the program, everything
# must be exactly as it was planted; the program must end within the bound.
set -uo pipefail
dir=$(mktemp -d /tmp/qor-planted-XXXXXX) || exit 1
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/outside/folder" "$dir/planted/directory"
printf 'outside\n' >"$dir/outside/secret.txt"
chmod 0640 "$dir/outside/secret.txt"
chmod 0750 "$dir/outside/folder"
ln -s "$dir/outside/secret.txt" "$dir/planted/link-file"
ln -s "$dir/outside/folder" "$dir/planted/link-dir"
ln -s "$dir/outside/missing" "$dir/planted/link-dangling"
mkfifo "$dir/planted/fifo"
if [ "$(id -u)" -eq 0 ]; then mknod "$dir/planted/device" c 1 3; fi

snapshot() {
  (cd "$dir" && find . -printf '%p %y %m %l\n' | sort && sha256sum outside/secret.txt)
}
before=$(snapshot)
status=0
QOR_PLANTED_DIR="$dir" timeout --kill-after=10 240 "$@" || status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "with-planted-files: the program did not end within its bound (a blocking open?)" >&2
fi
after=$(snapshot)
if [ "$before" != "$after" ]; then
  echo "with-planted-files: the planted entries or their targets changed:" >&2
  diff <(echo "$before") <(echo "$after") >&2
  status=1
fi
exit $status
