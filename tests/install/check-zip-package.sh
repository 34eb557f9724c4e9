#!/usr/bin/env bash
# The Windows zip SDK made with cpack from the build: its file list must hold
# exactly the DLL, its import library and .def, the headers, the CMake
# package, the documents and the .NET declarations, below one top folder.
#   check-zip-package.sh BUILD_DIR WORK_DIR HEADER
set -euo pipefail
build=$1 work=$2 header=$3
rm -rf "$work"
(cd "$build" && cpack -G ZIP -B "$work" >"$work.cpack.log" 2>&1) || { cat "$work.cpack.log"; exit 1; }
version=$(sed -n 's/^#define QORRL_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' "$header" | paste -sd.)
zip=$work/QorReportLibrary-$version-win32-sdk.zip
[ -f "$zip" ] || { ls "$work"; echo "no $zip"; exit 1; }
echo "== unzip -l $(basename "$zip")"
unzip -l "$zip" | tee "$work/list.txt"
top=QorReportLibrary-$version-win32-sdk
listed=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
expected=$(printf '%s\n' \
  bin/ReportLibrary.dll lib/libReportLibrary.dll.a lib/ReportLibrary.def \
  include/qorrl/ReportLibrary.h include/qorrl/ReportLibraryResults.h \
  lib/cmake/QorReportLibrary/QorReportLibraryConfig.cmake \
  lib/cmake/QorReportLibrary/QorReportLibraryConfigVersion.cmake \
  lib/cmake/QorReportLibrary/QorReportLibraryTargets.cmake \
  lib/cmake/QorReportLibrary/QorReportLibraryTargets-relwithdebinfo.cmake \
  share/doc/qorrl/README.md share/doc/qorrl/INTEGRATING.md share/doc/qorrl/CHANGELOG.md share/doc/qorrl/LICENSE \
  share/qorrl/dotnet/ReportLibrary.cs | sed "s|^|$top/|" | sort)
if [ "$listed" != "$expected" ]; then
  echo "the zip's files differ from the expected list:"
  diff <(echo "$expected") <(echo "$listed") || true
  exit 1
fi
echo "zip checked"
