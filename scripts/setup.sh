#!/usr/bin/env bash
# Installs everything a fresh Debian machine lacks to build and test both targets.
# Idempotent: when every package is present it only checks and returns.
set -euo pipefail

need_root() { if [ "$(id -u)" -ne 0 ]; then echo "sudo"; fi; }
SUDO=$(need_root)

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  mingw-w64 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix
  wine wine32:i386 wine64
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libexpat1-dev libcurl4-openssl-dev libssl-dev libsqlite3-dev
  python3 dpkg-dev tinyproxy
  mono-mcs mono-runtime lintian zip unzip pkg-config
  libmicrohttpd-dev nlohmann-json3-dev chromium libpq-dev postgresql
)

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  need_update=1
fi
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ] || [ -n "${need_update:-}" ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  if [ "${#missing[@]}" -gt 0 ]; then
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
fi

# A throwaway system user without a home or a login: the tests of ownership,
# modes and planted links run again as this user, since CI runs as root.
if ! id -u qor-test >/dev/null 2>&1; then
  $SUDO useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin qor-test
fi

# Expat source for the Windows build (built with UTF-16 XML_Char at build time).
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/fetch-expat-source.sh"
