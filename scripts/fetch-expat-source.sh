#!/usr/bin/env bash
# Fetches Debian's expat source package, of the upstream version this machine
# has installed (libexpat1-dev), into a cache directory of the user:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/qor/expat-<version>
# or, when that cannot be written, into build/deps/expat-<version> of the
# source tree. QOR_EXPAT_SRC_ROOT names another directory. The Windows build
# compiles it with UTF-16 XML_Char (cmake/QorExpat.cmake finds it there).
# Prints nothing when the source of that version is already there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive

version=$(dpkg-query -W -f='${source:Upstream-Version}' libexpat1-dev)
[ -n "$version" ] || { echo "libexpat1-dev is not installed" >&2; exit 1; }

# The directory holds the source when its expat.h states the same version.
holds_version() {  # dir
  local h=$1/lib/expat.h
  [ -f "$1/lib/xmlparse.c" ] && [ -f "$h" ] || return 1
  local found
  found=$(awk '/#define XML_(MAJOR|MINOR|MICRO)_VERSION/ {v = v (v ? "." : "") $3} END {print v}' "$h")
  [ "$found" = "$version" ]
}

if [ -n "${QOR_EXPAT_SRC_ROOT:-}" ]; then
  dest=$QOR_EXPAT_SRC_ROOT
else
  cache=${XDG_CACHE_HOME:-${HOME:-/nonexistent}/.cache}/qor
  if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then cache=$root/build/deps; fi
  dest=$cache/expat-$version
fi
holds_version "$dest" && exit 0

# Source-package entries derived from the machine's own package sources: each
# `deb` line and each `Types: deb` stanza becomes its deb-src counterpart.
derived=/etc/apt/sources.list.d/qor-deb-src.sources
entries=$(python3 - "$derived" "${QOR_APT_DIR:-/etc/apt}" <<'PY'
import glob, sys
own = sys.argv[1]
# One-line options that carry over to a source entry, as deb822 fields.
OPTION_FIELDS = {"signed-by": "Signed-By", "trusted": "Trusted", "lang": "Languages"}
apt = sys.argv[2]
files = [f for f in [apt + "/sources.list"] + sorted(glob.glob(apt + "/sources.list.d/*"))
         if f != own and (f.endswith(".list") or f.endswith(".sources"))]
out = []
for name in files:
    try:
        text = open(name, encoding="utf-8").read()
    except OSError:
        continue
    if name.endswith(".list"):
        # deb [key=value ...] URI SUITE [COMPONENT ...]
        for line in text.splitlines():
            line = line.split("#", 1)[0].strip()
            if not line.startswith("deb "):
                continue
            rest, fields = line[4:].strip(), []
            if rest.startswith("["):
                options, rest = rest[1:].split("]", 1)
                for option in options.split():
                    key, _, value = option.partition("=")
                    if key in OPTION_FIELDS:
                        fields.append("%s: %s" % (OPTION_FIELDS[key], value))
            uri, suite, *components = rest.split()
            lines = ["Types: deb-src", "URIs: " + uri, "Suites: " + suite]
            if components:
                lines.append("Components: " + " ".join(components))
            out.append("\n".join(lines + fields) + "\n")
    else:
        for stanza in text.split("\n\n"):
            fields, order = {}, []
            for line in stanza.splitlines():
                if line.startswith("#") or ":" not in line or line[:1].isspace():
                    continue
                key, value = line.split(":", 1)
                fields[key.strip().lower()] = (key.strip(), value.strip())
                order.append(key.strip().lower())
            if "deb" not in fields.get("types", ("", ""))[1].split():
                continue
            if fields.get("enabled", ("", "yes"))[1].lower() == "no":
                continue
            lines = ["Types: deb-src"]
            lines += ["%s: %s" % fields[k] for k in order if k not in ("types", "architectures")]
            out.append("\n".join(lines) + "\n")
print("\n".join(out), end="")
PY
)
if [ -z "$entries" ]; then
  echo "no deb entries in the configured package sources" >&2
  exit 1
fi
if [ "$(cat "$derived" 2>/dev/null)" != "$entries" ]; then
  printf '%s\n' "$entries" | $SUDO tee "$derived" >/dev/null
  $SUDO apt-get update -qq
elif [ -z "$(apt-cache showsrc expat 2>/dev/null)" ]; then
  $SUDO apt-get update -qq
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ok=""
# The newest revision's files can be missing from the archive: try every listed
# revision of the installed upstream version, newest first.
for v in $(apt-cache showsrc expat | awk '/^Version:/ {print $2}' | sort -rVu); do
  case "$v" in "$version"-*|*:"$version"-*) ;; *) continue ;; esac
  if apt-get source -qq --download-only "expat=$v" >/dev/null 2>&1; then ok=$v; break; fi
  # A partial download may still hold the upstream tarball.
  ls expat_*.orig.tar.* >/dev/null 2>&1 && { ok=$v; break; }
done
[ -n "$ok" ] || { echo "could not fetch the expat $version source package" >&2; exit 1; }

orig=$(ls expat_*.orig.tar.* | head -n1)
mkdir -p unpack && tar -xf "$orig" -C unpack
top=$(find unpack -maxdepth 5 -name xmlparse.c -path '*/lib/*' | head -n1)
[ -n "$top" ] || { echo "expat source has no lib/xmlparse.c" >&2; exit 1; }
srcroot=$(dirname "$(dirname "$top")")
holds_version "$srcroot" || { echo "expat source $ok does not state version $version" >&2; exit 1; }
mkdir -p "$(dirname "$dest")"
rm -rf "$dest.new" && cp -a "$srcroot" "$dest.new"
rm -rf "$dest" && mv "$dest.new" "$dest"
echo "expat source $ok in $dest"
