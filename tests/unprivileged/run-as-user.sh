#!/usr/bin/env bash
# Runs a test program as the throwaway user that scripts/setup.sh creates,
# over a scratch directory of that user, so that checks which the superuser
# passes by right (file ownership, modes, planted links) are exercised as a
# host's process meets them. A root-owned file is handed to the program in
# QOR_TEST_FOREIGN_FILE as a file of another user.
#   run-as-user.sh PROGRAM [ARGS...]
# Exit 77 (skipped) when not run as root: the ordinary run is unprivileged then.
set -euo pipefail
user=${QOR_TEST_USER:-qor-test}
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the ordinary run of this suite is already unprivileged"
  exit 77
fi
if ! id -u "$user" >/dev/null 2>&1; then
  echo "user $user is missing; scripts/setup.sh creates it" >&2
  exit 1
fi
scratch=$(mktemp -d /tmp/qor-unprivileged-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
chown "$user:" "$scratch"
echo "<foreign/>" >"$scratch/foreign.xml"
chmod 0644 "$scratch/foreign.xml"
cd "$scratch"
status=0
setpriv --reuid="$user" --regid="$user" --clear-groups \
  env HOME="$scratch" TMPDIR="$scratch" QOR_TEST_FOREIGN_FILE="$scratch/foreign.xml" "$@" || status=$?
if [ "$(stat -c '%u %a' "$scratch/foreign.xml")" != "0 644" ]; then
  echo "the file of another user was changed" >&2
  status=1
fi
exit $status
