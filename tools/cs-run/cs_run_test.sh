#!/bin/sh
# What cs-run does with its command line and input, beside what the sample
# scripts show: usage and unreadable input end with status 64 before any
# compilation, every run of --runs writes its own output, and the data a
# script builds stops at --max-data (by default the site's 16 MiB), its
# compiled code at 16 times that.
set -u
run=$1
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check() {  # description, expected, actual
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
    fail=1
  fi
}

printf "Print('x')" >"$work/x.calc"
for args in "" "$work/x.calc $work/x.calc" "$work/x.calc --runs 0" "$work/x.calc --runs" \
            "$work/x.calc --timeout -1" "$work/x.calc --max-steps many" "$work/x.calc --unknown 1" \
            "$work/x.calc --max-data 8" "$work/x.calc --max-data 4294967296"; do
  # shellcheck disable=SC2086
  "$run" $args >/dev/null 2>&1
  check "usage: $args" 64 $?
done
for input in "$work" "$work/missing.calc"; do
  err=$("$run" "$input" 2>&1 >/dev/null); status=$?
  check "unreadable $input" "64 cs-run: cannot read $input" "$status $err"
done
check "three runs" "xxx" "$("$run" "$work/x.calc" --runs 3)"
printf 'var a: array[1..100000000] of Integer;\na[1] := 1; Print(a[1])' >"$work/huge.calc"
err=$("$run" "$work/huge.calc" 2>&1 >/dev/null); status=$?
check "huge array, default data size" "2 Error: Maximal data size exceeded (1048576 Variants)" "$status $err"
err=$("$run" "$work/huge.calc" --max-data 1600 2>&1 >/dev/null); status=$?
check "huge array, --max-data" "2 Error: Maximal data size exceeded (100 Variants)" "$status $err"
# About 20 MB of compiled code and one variable.
awk 'BEGIN { print "var x: Integer;"; for (i = 0; i < 40000; i++) print "x := x + 1;"; print "Print(x)" }' >"$work/long.calc"
out=$("$run" "$work/long.calc" 2>&1); status=$?
check "long script, default data size" "0 40000" "$status $out"
out=$("$run" "$work/long.calc" --max-data 65536 2>&1); status=$?
check "long script, --max-data" "1 Syntax Error: Maximal data size exceeded (4096 Variants)" "$status ${out%% \[line: *}"
exit $fail
