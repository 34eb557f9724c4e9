#!/usr/bin/env bash
# Fetches Debian's expat source package once into a directory outside the
# repository; the Windows build compiles it with UTF-16 XML_Char.
# Prints nothing when the source is already there.
set -euo pipefail
dest=${QOR_EXPAT_SRC_ROOT:-/opt/qor-deps/expat}
[ -f "$dest/lib/xmlparse.c" ] && exit 0

SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive

if ! grep -rqs 'deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/ ; then
  $SUDO tee /etc/apt/sources.list.d/qor-deb-src.sources >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  $SUDO apt-get update -qq
fi
if ! apt-cache showsrc expat >/dev/null 2>&1 || [ -z "$(apt-cache showsrc expat 2>/dev/null)" ]; then
  $SUDO apt-get update -qq
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ok=""
# The newest revision's files can be missing from the mirror: try every listed one.
for v in $(apt-cache showsrc expat | awk '/^Version:/ {print $2}' | sort -rVu); do
  if apt-get source -qq --download-only "expat=$v" >/dev/null 2>&1; then ok=$v; break; fi
  # A partial download may still hold the upstream tarball.
  ls expat_*.orig.tar.* >/dev/null 2>&1 && { ok=$v; break; }
done
[ -n "$ok" ] || { echo "could not fetch the expat source package" >&2; exit 1; }

orig=$(ls expat_*.orig.tar.* | head -n1)
mkdir -p unpack && tar -xf "$orig" -C unpack
top=$(find unpack -maxdepth 5 -name xmlparse.c -path '*/lib/*' | head -n1)
[ -n "$top" ] || { echo "expat source has no lib/xmlparse.c" >&2; exit 1; }
srcroot=$(dirname "$(dirname "$top")")
$SUDO mkdir -p "$(dirname "$dest")"
$SUDO rm -rf "$dest"
$SUDO cp -a "$srcroot" "$dest"
echo "expat source $ok in $dest"
