#!/usr/bin/env bash
# What a page costs the database server in round trips: one web server on
# the sample database on a Firebird server of its own; COUNT requests of
# each page, one after another on one connection, while strace counts the
# server's socket receives and sends. A round trip is one receive and one
# send, so the figure does not drift with the load of the machine as a rate
# does; then the attachments the web server holds. Everything runs on
# 127.0.0.1 from a temporary directory. NO_BUILD=1 takes the release build
# as it is.
#   bench/http/db-roundtrips.sh [COUNT]     (default 500)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
count=${1:-500}

scripts/install-packages
cmake --preset release >/dev/null
[ -n "${NO_BUILD:-}" ] || cmake --build --preset release --target velsana-httpd velsana >/dev/null

work=$(mktemp -d /tmp/db-roundtrips-XXXXXX)
chmod 755 "$work"
source bench/http/support.sh

start_db_site
start_velsana
wait_port "$velsana_port"

answers='company=1&age=40&power=120&brand=3&region=R@N@&sum=250000'
# Receives and sends of the server per request of page $1 ($2: a POST's body).
per_page() {
  python3 bench/http/db/pages.py "$velsana_port" "$1" 20 ${2:+"$2"} >/dev/null
  strace -f -qq -c -e trace=recvfrom,sendto,recvmsg,sendmsg,read,write -o "$work/strace.out" -p "$db_pid" &
  local tracer=$!
  # strace has attached once it shows in the server's status as its tracer.
  for _ in $(seq 1 100); do
    grep -q "^TracerPid:[[:space:]]*$tracer" "/proc/$db_pid/status" && break
    sleep 0.05
  done
  local statuses
  statuses=$(python3 bench/http/db/pages.py "$velsana_port" "$1" "$count" ${2:+"$2"})
  kill -INT "$tracer"
  wait "$tracer" || true
  awk -v n="$count" -v page="$1${2:+ (POST)}" -v statuses="$statuses" '
    $NF ~ /^(recvfrom|read|recvmsg)$/ { received += $4 }
    $NF ~ /^(sendto|write|sendmsg)$/ { sent += $4 }
    END { printf "%-28s %8.2f %8.2f   %s\n", page, received / n, sent / n, statuses }' "$work/strace.out"
}
printf '%-28s %8s %8s   %s\n' "page ($count requests)" receives sends "statuses"
per_page /policy.htm
per_page /questionnaire.htm
per_page /questionnaire.htm "$answers"
# The attachments the web server holds once 24 connections ask at once: one
# per web module instance that served a page.
wrk -t 2 -c 24 -d 2s "http://127.0.0.1:$velsana_port/policy.htm" >/dev/null
attachments=$(echo "select count(*) from MON\$ATTACHMENTS where MON\$ATTACHMENT_ID <> current_connection and MON\$REMOTE_PROTOCOL is not null;" |
  ISC_USER=SYSDBA ISC_PASSWORD=$db_password isql-fb -q "$remote" | awk '$1 ~ /^[0-9]+$/ { print $1 }')
echo "attachments of the web server after 24 connections: $attachments"
