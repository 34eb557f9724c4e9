#!/usr/bin/env bash
# Every result code of ReportLibrary.h is declared in the .NET file with the
# same value ("= unchecked((int)0x...u); // QORRL_NAME"), and the file names
# the header's major and minor version.
#   check_result_codes.sh HEADER CS_FILE
set -euo pipefail
header=$1 cs=$2
fail=0 count=0
while read -r name value; do
  value=${value%u}
  [ "$value" = 0 ] && value=0x00000000
  count=$((count + 1))
  if ! grep -qi "unchecked((int)${value}u); // $name\$" "$cs"; then
    echo "$cs: no declaration of $name = $value"; fail=1
  fi
done < <(sed -n 's/^#define \(QORRL_[A-Z0-9_]*\) ((QorRLResult)\(0x[0-9A-Fa-f]*u\{0,1\}\|0\)).*/\1 \2/p' "$header")
for part in MAJOR MINOR; do
  value=$(sed -n "s/^#define QORRL_VERSION_$part \([0-9]*\)$/\1/p" "$header")
  name=Version$(echo "${part:0:1}${part:1}" | sed 's/\(.\)\(.*\)/\1\L\2/')
  grep -q "public const int $name = $value;" "$cs" || { echo "$cs: $name is not $value"; fail=1; }
done
echo "$count result codes checked"
exit $fail
