#!/usr/bin/env bash
# Checks that the library exports exactly the thirteen functions, with
# undecorated names, and (Windows) imports only system DLLs.
set -euo pipefail
kind=$1 lib=$2
expected="QorRLDestroy QorRLEventReport QorRLEventReport2 QorRLGetMachineId QorRLGetMachineId2 QorRLGetServerInfo QorRLGetServerInfo2 QorRLInitialization QorRLInitialization2 QorRLInitialization3 QorRLRegularReport QorRLRegularReport2 QorRLUIActionReport"
fail=0
if [ "$kind" = win32 ]; then
  dump=$(i686-w64-mingw32-objdump -p "$lib")
  exports=$(echo "$dump" | awk '/^\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^[ \t]*\[/ {print $NF; next} on {on=0}' | sort | tr '\n' ' ' | sed 's/ $//')
  imports=$(echo "$dump" | awk '/DLL Name:/ {print tolower($3)}' | sort -u)
  allowed="kernel32.dll ntdll.dll wininet.dll msvcrt.dll advapi32.dll user32.dll ws2_32.dll"
  for dll in $imports; do
    case " $allowed " in *" $dll "*) ;; *) echo "imports a non-system DLL: $dll"; fail=1 ;; esac
  done
  echo "imports: $(echo $imports)"
else
  exports=$(nm -D --defined-only "$lib" | awk '$2 == "T" {print $3}' | sort | tr '\n' ' ' | sed 's/ $//')
fi
echo "exports: $exports"
if [ "$exports" != "$expected" ]; then
  echo "expected exports: $expected"
  fail=1
fi
exit $fail
