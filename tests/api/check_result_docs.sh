#!/usr/bin/env bash
# Every result code that ReportLibrary.h names (its "#define NAME ((QorRLResult)"
# lines; the deprecated aliases are not codes of their own) must have a row in
# the README's result table and, in each further document given, a heading of
# its own ("### `NAME`" ...).
#   check_result_docs.sh HEADER README [DOCUMENT...]
set -euo pipefail
header=$1 readme=$2
shift 2
names=$(sed -n 's/^#define \(QORRL_[A-Z0-9_]*\) ((QorRLResult).*/\1/p' "$header")
[ -n "$names" ] || { echo "no result codes found in $header"; exit 1; }
fail=0
for name in $names; do
  if ! grep -q "^| 0x[0-9A-F]* | \`$name\` |" "$readme"; then
    echo "$readme: no table row for $name"; fail=1
  fi
  for doc in "$@"; do
    if ! grep -q "^#\+ .*\`$name\`" "$doc"; then
      echo "$doc: no section for $name"; fail=1
    fi
  done
done
echo "$(echo $names | wc -w) result codes checked"
exit $fail
