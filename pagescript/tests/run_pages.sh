#!/bin/sh
# Runs every sample page NAME.htm in DIR through pgs-run (with the options in
# NAME.args, when present) and compares standard output, standard error and
# the exit status byte for byte with NAME.out, NAME.err and NAME.code.
# With --update the expected files are written instead.
# Usage: run_pages.sh PGS_RUN DIR [--update]
set -u
runner=$1
dir=$2
update=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$dir" || exit 1
failed=0
passed=0
for page in *.htm; do
  name=${page%.htm}
  args=""
  [ -f "$name.args" ] && args=$(cat "$name.args")
  # shellcheck disable=SC2086
  "$runner" "$page" $args >"$work/out" 2>"$work/err"
  echo $? >"$work/code"
  if [ "$update" = "--update" ]; then
    cp "$work/out" "$name.out"; cp "$work/err" "$name.err"; cp "$work/code" "$name.code"
    continue
  fi
  ok=1
  for kind in out err code; do
    if ! cmp -s "$work/$kind" "$name.$kind"; then
      echo "FAIL $name.$kind"
      diff "$name.$kind" "$work/$kind" | head -20
      ok=0
    fi
  done
  if [ $ok = 1 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
[ "$update" = "--update" ] && exit 0
echo "$passed passed, $failed failed"
[ $failed = 0 ]
