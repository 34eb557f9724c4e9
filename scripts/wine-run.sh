#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix of the build's own.
#   QOR_WINE_PREFIX  the prefix directory (default: wine/<arch> next to the program's build tree)
#   QOR_WINE_ARCH    win64 (the 32-bit program runs under WoW64) or win32
# The prefix is created on first use; concurrent runs wait for each other then.
set -euo pipefail
exe=$1; shift
arch=${QOR_WINE_ARCH:-win64}
if [ -z "${QOR_WINE_PREFIX:-}" ]; then
  dir=$(cd "$(dirname "$exe")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ "$dir" = / ] && dir=$(cd "$(dirname "$exe")" && pwd)
  QOR_WINE_PREFIX=$dir/wine/$arch
fi
prefix=$QOR_WINE_PREFIX
export WINEPREFIX=$prefix WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
) 9>"$prefix.lock"
exec wine "$exe" "$@"
