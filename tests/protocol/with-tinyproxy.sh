#!/usr/bin/env bash
# Runs a test program beside a tinyproxy of its own: a fresh configuration
# with basic authentication, a free loopback port, a random password. The
# program finds the proxy in QOR_TINYPROXY_PORT, QOR_TINYPROXY_USER and
# QOR_TINYPROXY_PASSWORD; the proxy is stopped by its pid afterwards. A proxy
# that does not start fails the test.
#   with-tinyproxy.sh PROGRAM [ARGUMENTS...]   (PROGRAM may be the Wine runner)
set -uo pipefail
dir=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; fi
  rm -rf "$dir"
}
trap cleanup EXIT

user=qor-proxy-user
password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
# The system picks a free port and tinyproxy takes it over; another program
# may take it in between, and then tinyproxy cannot listen and ends: a new
# port is tried, a few times.
start_proxy() {
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
  cat >"$dir/tinyproxy.conf" <<CONF
Port $port
Listen 127.0.0.1
Timeout 30
MaxClients 16
Allow 127.0.0.1
BasicAuth $user $password
LogLevel Warning
DisableViaHeader Yes
CONF
  tinyproxy -d -c "$dir/tinyproxy.conf" >"$dir/tinyproxy.log" 2>&1 &
  pid=$!
  for _ in $(seq 200); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      # The listener must be this tinyproxy: it is still running once it
      # has had time to fail a bind that another program won.
      sleep 0.1
      kill -0 "$pid" 2>/dev/null && return 0
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  wait "$pid" 2>/dev/null
  pid=
  return 1
}

started=
for _ in 1 2 3 4 5; do
  if start_proxy; then started=1; break; fi
done
if [ -z "$started" ]; then
  echo "tinyproxy did not start on port $port:" >&2
  cat "$dir/tinyproxy.log" >&2
  exit 1
fi

QOR_TINYPROXY_PORT=$port QOR_TINYPROXY_USER=$user QOR_TINYPROXY_PASSWORD=$password "$@"
