#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix of the build's own.
#   QOR_WINE_PREFIX  the prefix directory (default: wine/<arch> next to the program's build tree)
#   QOR_WINE_ARCH    win64 (the 32-bit program runs under WoW64) or win32
# The prefix is created on first use; concurrent runs wait for each other then.
# The exit status is the program's exit code (its low eight bits); a program
# that crashed ends with the low byte of the exception code (5 for an access
# violation, 253 for a stack overflow), never 0.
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

# Wine starts its debugger on an unhandled exception, and the debugger that
# attaches to a process already on its way out (a crash in a static
# destructor or a thread-exit callback) sometimes leaves the process with exit
# code 0. With an empty debugger command none starts: the process ends at once
# with the exception code, and the "wine: Unhandled ..." line with the faulting
# address is still printed. For a backtrace, run the program under winedbg by
# hand. Both registry views are set, since a 32-bit program in a WoW64 prefix
# reads the 32-bit one.
no_crash_debugger() {
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' view
  for view in 32 64; do
    [ "$view" = 64 ] && [ "$arch" != win64 ] && continue
    wine reg add "$key" /v Debugger /t REG_SZ /d "" /f "/reg:$view" >/dev/null 2>&1 || return 1
  done
}

(
  flock 9
  if [ ! -f "$prefix/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
  if [ ! -f "$prefix/.qor-no-crash-debugger" ]; then
    no_crash_debugger || { echo "wine-run: cannot switch off the crash debugger in $prefix" >&2; exit 1; }
    touch "$prefix/.qor-no-crash-debugger"
  fi
) 9>"$prefix.lock"
exec wine "$exe" "$@"
