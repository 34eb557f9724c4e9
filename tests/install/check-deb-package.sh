#!/usr/bin/env bash
# The Debian package as a user gets it: made with cpack from the build, its
# contents and maintainer scripts checked, lintian without errors, then
# extracted into a scratch root (dpkg-deb -x: the files as dpkg installs
# them, without running the scripts) and used there by three hosts, each of
# which must deliver a report with a verified digest to the reporting
# endpoint: C found with pkg-config, C++ found with find_package, and C#
# under Mono with the installed .NET declarations.
#   check-deb-package.sh BUILD_DIR WORK_DIR CONSUMER_DIR DOTNET_HOST_SOURCE ENDPOINT
set -euo pipefail
build=$1 work=$2 consumer=$3 dotnet_host=$4 endpoint=$5
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work/state"

echo "== cpack"
(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/package/qorrl_*.deb)
version=$(sed -n 's/^#define QORRL_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' "$consumer/../../../api/ReportLibrary.h" | paste -sd.)

echo "== dpkg-deb --contents $(basename "$deb")"
dpkg-deb --contents "$deb" | tee "$work/contents.txt"
files=$(awk '{print $6}' "$work/contents.txt")
expected="./usr/lib/libReportLibrary.so.$version ./usr/lib/libReportLibrary.so.1 ./usr/lib/libReportLibrary.so
./usr/include/qorrl/ReportLibrary.h ./usr/include/qorrl/ReportLibraryResults.h
./usr/lib/cmake/QorReportLibrary/QorReportLibraryConfig.cmake
./usr/lib/cmake/QorReportLibrary/QorReportLibraryConfigVersion.cmake
./usr/lib/cmake/QorReportLibrary/QorReportLibraryTargets.cmake
./usr/lib/cmake/QorReportLibrary/QorReportLibraryTargets-relwithdebinfo.cmake
./usr/lib/pkgconfig/QorReportLibrary.pc
./usr/share/doc/qorrl/copyright ./usr/share/doc/qorrl/changelog.gz ./usr/share/doc/qorrl/README.md
./usr/share/doc/qorrl/INTEGRATING.md ./usr/share/doc/qorrl/CHANGELOG.md ./usr/share/doc/qorrl/LICENSE
./usr/share/qorrl/dotnet/ReportLibrary.cs"
fail=0
for f in $expected; do
  grep -qxF "$f" <<<"$files" || { echo "missing from the package: $f"; fail=1; }
done
# Nothing else: every file of the package is one of the expected ones.
for f in $(awk '$1 !~ /^d/ {print $6}' "$work/contents.txt"); do
  grep -qxF "$f" <<<"${expected// /$'\n'}" || { echo "unexpected in the package: $f"; fail=1; }
done
grep -q "with debug_info" <<<"$(file "$build"/api/libReportLibrary.so.*)" || { echo "the built library has no debug information"; fail=1; }

echo "== maintainer scripts"
dpkg-deb -e "$deb" "$work/control"
grep -q '^ *install -d -m 1777 /var/lib/qorrl$' "$work/control/postinst" || { echo "postinst does not create /var/lib/qorrl 1777"; fail=1; }
grep -q 'rm -rf /var/lib/qorrl' "$work/control/postrm" || { echo "postrm does not purge /var/lib/qorrl"; fail=1; }
grep -qx 'activate-noawait ldconfig' "$work/control/triggers" || { echo "no ldconfig trigger"; fail=1; }

echo "== lintian"
lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v "running with root privileges" | tee "$work/lintian.txt" || true
if grep -q '^E:' "$work/lintian.txt"; then echo "lintian reports errors"; fail=1; fi
[ "$fail" -eq 0 ] || exit 1

echo "== extracted into $work/root"
dpkg-deb -x "$deb" "$work/root"
usr=$work/root/usr
# The hosts must use the extracted library alone.
# (ldd's whole output first: grep -q ending the pipe early would fail it under pipefail.)
loads_from_root() {
  local linked
  linked=$(ldd "$1")
  grep -qF "=> $usr/lib/libReportLibrary.so.1 " <<<"$linked" || { echo "$linked"; echo "$1 does not load $usr/lib"; exit 1; }
}

echo "== C host, pkg-config"
PKG_CONFIG_LIBDIR=$usr/lib/pkgconfig cmake -S "$consumer" -B "$work/c" -G Ninja -DUSE_PKG_CONFIG=ON >"$work/c.log" 2>&1 \
  && cmake --build "$work/c" >>"$work/c.log" 2>&1 || { cat "$work/c.log"; exit 1; }
loads_from_root "$work/c/consumer"
"$here/run-with-endpoint.sh" "$endpoint" event -- "$work/c/consumer" "$work/state/c.xml" @PORT@

echo "== C++ host, find_package"
cmake -S "$consumer" -B "$work/cpp" -G Ninja "-DCMAKE_PREFIX_PATH=$usr" >"$work/cpp.log" 2>&1 \
  && cmake --build "$work/cpp" >>"$work/cpp.log" 2>&1 || { cat "$work/cpp.log"; exit 1; }
loads_from_root "$work/cpp/consumer_cpp"
"$here/run-with-endpoint.sh" "$endpoint" event -- "$work/cpp/consumer_cpp" "$work/state/cpp.xml" @PORT@

echo "== C# host under Mono"
mcs -warnaserror+ -out:"$work/dotnet-host.exe" "$usr/share/qorrl/dotnet/ReportLibrary.cs" "$dotnet_host"
"$here/run-with-endpoint.sh" "$endpoint" event "LD_LIBRARY_PATH=$usr/lib" -- mono "$work/dotnet-host.exe" "$work/state/dotnet.xml" @PORT@
echo "package checked"
