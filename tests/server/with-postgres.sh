#!/usr/bin/env bash
# Runs a command beside a scratch PostgreSQL cluster of its own: made with
# initdb in a new folder, run by an unprivileged user (qor-test, made by
# scripts/setup.sh, when this runs as root; else the caller), reachable only
# through a Unix socket in that folder. QOR_TEST_DATABASE names its "qor"
# database and QOR_PSQL its psql. The cluster is stopped and removed at the
# end, whatever the command did.
#   with-postgres.sh COMMAND [ARGUMENTS...]
set -euo pipefail
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "with-postgres: no PostgreSQL server installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
scratch=$(mktemp -d /tmp/qor-postgres.XXXXXX)
as=()
user=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  user=qor-test
  as=(runuser -u qor-test --)
  chown qor-test "$scratch"
fi
chmod 700 "$scratch"
stop() {
  "${as[@]}" "$bin/pg_ctl" -D "$scratch/data" -m immediate -w -t 60 stop >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap stop EXIT
if ! "${as[@]}" "$bin/initdb" -D "$scratch/data" -A trust -U "$user" -E UTF8 --no-sync >"$scratch/initdb.log" 2>&1; then
  cat "$scratch/initdb.log" >&2
  exit 1
fi
if ! "${as[@]}" "$bin/pg_ctl" -D "$scratch/data" -l "$scratch/server.log" -w -t 60 \
     -o "-k $scratch -c listen_addresses='' -c max_connections=200" start >/dev/null; then
  cat "$scratch/server.log" >&2
  exit 1
fi
"${as[@]}" "$bin/createdb" -h "$scratch" -U "$user" qor
export QOR_TEST_DATABASE="postgresql:///qor?host=$scratch&user=$user"
export QOR_PSQL="$bin/psql"
status=0
"$@" || status=$?
exit $status
