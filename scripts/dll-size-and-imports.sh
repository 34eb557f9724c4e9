#!/usr/bin/env bash
# Prints the Windows DLL's size, its sections, the largest contributors by
# object file or runtime library member (from the linker map the build
# writes beside it), and every function it imports, by DLL.
#   bash scripts/dll-size-and-imports.sh [path to ReportLibrary.dll]
# (default: the win32 preset's build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dll=${1:-$root/build/win32/api/ReportLibrary.dll}
[ -f "$dll" ] || dll=$(find "$root/build/win32" -name ReportLibrary.dll -print -quit)
[ -f "$dll" ] || { echo "no ReportLibrary.dll; build the win32 preset first" >&2; exit 1; }
size=$(stat -c %s "$dll")
echo "$(basename "$dll"): $size bytes ($((size / 1024)) KiB)"
i686-w64-mingw32-objdump -h "$dll" | awk '
  function hex(text,   i, value) {
    value = 0
    for (i = 1; i <= length(text); ++i) value = value * 16 + index("0123456789abcdef", substr(tolower(text), i, 1)) - 1
    return value
  }
  $2 ~ /^\./ {printf "  section %-10s %8d bytes\n", $2, hex($3)}'
# The import tables: each "DLL Name:" line, then its functions until the
# next blank line.
i686-w64-mingw32-objdump -p "$dll" | awk '
  /DLL Name:/ {dll = tolower($3); count[dll] = 0; order[++n] = dll; on = 1; next}
  on && /^[ \t]*$/ {on = 0; next}
  on && /Member-Name/ {next}
  on && $1 ~ /^[0-9a-f]+$/ && NF >= 3 {names[dll] = names[dll] " " $NF; count[dll]++}
  END {
    for (i = 1; i <= n; ++i) {
      d = order[i]; printf "imports %s (%d functions):%s\n", d, count[d], names[d]
    }
  }' | fold -s -w 110

# The linker map: the input sections the link kept (after --gc-sections),
# debug sections left out, summed by object file or archive member.
map="$(dirname "$dll")/ReportLibrary.map"
if [ -f "$map" ]; then
  echo "largest contributors (bytes of code and data kept, by object):"
  python3 - "$map" <<'PY'
import collections, re, sys
text = open(sys.argv[1], errors="replace").read()
text = text[text.find("Linker script and memory map"):]
lines = text.split("\n")
sizes = collections.Counter()
for i, line in enumerate(lines):
    m = re.match(r"^ (\.[\w$.]+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+)", line)
    if not m:
        head = re.match(r"^ (\.[\w$.]+)$", line)
        nxt = re.match(r"^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+)", lines[i + 1]) if head and i + 1 < len(lines) else None
        if not nxt:
            continue
        section, size, name = head.group(1), int(nxt.group(1), 16), nxt.group(2)
    else:
        section, size, name = m.group(1), int(m.group(2), 16), m.group(3)
    if section.startswith(".debug") or size == 0:
        continue
    sizes[name.split("/")[-1]] += size
for name, size in sizes.most_common(int(__import__("os").environ.get("TOP","20"))):
    print("  %8d  %s" % (size, name))
PY
fi
