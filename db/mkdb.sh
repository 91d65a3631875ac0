#!/usr/bin/env bash
# mkdb.sh PATH
# Creates a fresh WIN1251 database at PATH (an existing file is refused)
# and runs schema.sql and sample.sql into it. The embedded engine is used, so
# FIREBIRD and FIREBIRD_LOCK should name the private root of fbroot.sh when
# other processes will open the file too.
set -euo pipefail
if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 PATH" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
db=$1
if [ -e "$db" ]; then
  echo "$0: $db already exists" >&2
  exit 1
fi
export ISC_USER=${ISC_USER:-SYSDBA}
# Names reach isql as UTF-8 whatever locale the caller has.
export LC_ALL=C.UTF-8
run_isql() {
  # isql keeps going after an error unless told otherwise; -b stops at the first.
  isql-fb -q -b -ch UTF8 "$@"
}
quoted=${db//\'/\'\'}
printf "CREATE DATABASE '%s' DEFAULT CHARACTER SET WIN1251;\n" "$quoted" | run_isql
run_isql "$db" -i "$here/schema.sql"
run_isql "$db" -i "$here/sample.sql"
