#!/bin/sh
# try-calc on a sample database of its own (embedded engine, a private
# engine root, registry and drive C:): the sample insurer's premium with
# status 0, a script with compile errors refused with its message and
# status 1, a questionnaire or insurer that is not there named as the
# reason, usage and unreadable files with 64.
set -u
run=$1
top=$2
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check() {  # description, expected, actual
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
    fail=1
  fi
}

for args in "" "1 1" "x 1 100000" "1 1 100000 a b"; do
  # shellcheck disable=SC2086
  "$run" $args >/dev/null 2>&1
  check "usage: $args" 64 $?
done
"$run" 1 1 100000 "$work/missing.calc" >/dev/null 2>&1
check "unreadable file" 64 $?

mkdir -p "$work/registry" "$work/db"
cp "$top"/site/registry/*.reg "$work/registry/"
chmod 700 "$work/registry"
chmod 600 "$work"/registry/*.reg
ORVANTA_REGISTRY="$work/registry"
ORVANTA_DRIVE_C="$work"
export ORVANTA_REGISTRY ORVANTA_DRIVE_C
eval "$("$top/db/fbroot.sh" "$work/firebird")"
export FIREBIRD FIREBIRD_LOCK
"$top/db/mkdb.sh" "$work/db/orvanta.fdb" >/dev/null || { echo "FAIL the sample database"; exit 1; }

out=$("$run" 1 1 100000); status=$?
check "sample premium" "0 Premium: 4455" "$status $(printf '%s\n' "$out" | tail -n 1)"
printf "var i: Integer;\ni := 'x';\nInsurSumm := 777;\n" >"$work/bad.calc"
out=$("$run" 1 1 100000 "$work/bad.calc"); status=$?
check "compile errors: status" 1 "$status"
check "compile errors: message" \
  '  Syntax Error: Incompatible types: Cannot assign "String" to "Integer" [line: 2, column: 3]' \
  "$(printf '%s\n' "$out" | sed -n 2p)"
check "compile errors: no premium" "No premium: the script does not compile" "$(printf '%s\n' "$out" | tail -n 1)"
# A number that names nothing says so, rather than that no tariff applies.
out=$("$run" 1 999 100000); status=$?
check "no questionnaire" "1 No premium: there is no questionnaire 999 in the database" \
  "$status $(printf '%s\n' "$out" | tail -n 1)"
out=$("$run" 99 1 100000); status=$?
check "no insurer" "1 No premium: there is no insurer 99 in the database" "$status $(printf '%s\n' "$out" | tail -n 1)"
exit $fail
