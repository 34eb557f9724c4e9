#!/usr/bin/env bash
# The built shared library carries the header's version: its file name ends
# in the full version and its SONAME in the major version.
#   check_library_version.sh LIBRARY HEADER
set -euo pipefail
lib=$1 header=$2
part() { sed -n "s/^#define QORRL_VERSION_$1 \([0-9]*\)$/\1/p" "$header"; }
major=$(part MAJOR) version="$(part MAJOR).$(part MINOR).$(part PATCH)"
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
echo "file $(basename "$lib"), SONAME $soname, header version $version"
fail=0
[ "$(basename "$lib")" = "libReportLibrary.so.$version" ] || { echo "file name does not end in $version"; fail=1; }
[ "$soname" = "libReportLibrary.so.$major" ] || { echo "SONAME is not libReportLibrary.so.$major"; fail=1; }
exit $fail
