#!/usr/bin/env bash
# The run command's watch over a cluster (scripts/run-cluster) while
# questionnaires are filed: a Firebird server, two web servers and nginx in
# a directory of the test's own, and connections posting the questionnaire
# page through nginx (bench/http/questionnaires.py). Each round kills web
# server 1 with -9, then the Firebird server; each comes back by itself (a
# web server when the database page answers on its port, the database
# server when it answers on every web server's port), and the time it took
# is printed: about a second on a quiet machine, so the bound of a minute
# only keeps a loaded one from failing the test. Then every
# questionnaire the site acknowledged (a redirect to its result) is in the
# database with its four answers, nothing is half-written, and gfix -v -full
# finds no error and no warning, neither in the database as each kill of the
# server left it nor after the run stopped.
#   run_cluster_restart_test.sh VELSANA_HTTPD LIBVELSANA [ROUNDS [CONNECTIONS]]
# ROUNDS (default 1) and CONNECTIONS (default 4) make it a longer test
# (bench/http/kill-cluster.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
httpd_binary=$1
extension_library=$2
rounds=${3:-1}
connections=${4:-4}
work=$(mktemp -d)
run_dir=$work/run
mkdir -p "$run_dir/registry" "$run_dir/db"
install -m 0600 site/registry/*.reg "$run_dir/registry/"
export ORVANTA_REGISTRY="$run_dir/registry" ORVANTA_DRIVE_C="$run_dir"
eval "$(db/fbroot.sh "$run_dir/firebird")"
source scripts/run-cluster
load=""
trap '[ -z "$load" ] || kill "$load" 2>/dev/null; stop_wards >/dev/null; rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The body of a GET of 127.0.0.1:$1$2 and its status on a line of its own
# ("000" when nothing answers). curl, as it starts at once on a busy machine.
get() {
  curl -s --max-time 5 -w '\n%{http_code}' "http://127.0.0.1:$1$2" || true
}

# Whether the database page on port $1 is whole (the list of policies).
page_works() {
  local reply
  reply=$(get "$1" /policies.htm)
  [[ "$reply" == *$'\n200' && "$reply" == *'<table class="rows">'* && "$reply" == *"</html>"* ]]
}

# Keeps the watch going until the condition "$@" holds; fails after a
# minute. Sets took to the seconds it took. (Not in a subshell: the watch
# restarts its processes as children of this shell.)
back_in_time() {
  local start=${EPOCHREALTIME/./} elapsed
  while ! "$@"; do
    check_wards
    elapsed=$((${EPOCHREALTIME/./} - start))
    [ "$elapsed" -le 60000000 ] || fail "not back within a minute: $*"
    sleep 0.1
  done
  elapsed=$((${EPOCHREALTIME/./} - start))
  took=$(printf '%d.%02d' $((elapsed / 1000000)) $((elapsed % 1000000 / 10000)))
}

# Keeps the watch going for $1 seconds while the load runs.
watch_for() {
  local until=$((SECONDS + $1))
  while [ "$SECONDS" -lt "$until" ]; do
    check_wards
    sleep 0.2
  done
}

# gfix -v -full of the database file $1 ($2 names it) with the run's
# embedded engine; fails with what it found. One finding is let pass: a
# pointer page's bits for a data page (full, swept) are a hint the server
# writes after the data page, in no order with it, so a kill between the two
# leaves the hint stale (counted as a pointer page warning, and at times as a
# database page warning of the same page). It costs an insert a look at a
# page that is full, loses nothing, and the validation sets the bits again:
# a second one must find nothing. What the engine logged of the first one
# (each finding with the page it names) is shown then, so a later failure
# can be told from this one.
validate() {
  local found again logged size=0 engine_log
  engine_log=$(engine_log_file)
  [ ! -f "$engine_log" ] || size=$(stat -c %s "$engine_log")
  found=$(gfix -v -full -user SYSDBA "$1" 2>&1) || true
  [ -n "$found" ] || return 0
  logged=$(logged_since "$engine_log" "$size" "$1")
  if ! grep -v -e '^Summary of validation errors$' -e 'Number of pointer page warnings' \
      -e 'Number of database page warnings' <<<"$found" | grep -q .; then
    again=$(gfix -v -full -user SYSDBA "$1" 2>&1) || true
    [ -z "$again" ] || fail "gfix -v -full of $2, again: $again"
    echo "$2: stale pointer page bits, set again by the validation ($(grep -o '[0-9]*$' <<<"$found"))"
    printf '%s\n' "$logged"
    return 0
  fi
  fail "gfix -v -full of $2: $found"$'\n'"$logged"
}

# The engine's log: in its root, or where the Debian package puts it.
engine_log_file() {
  local file
  for file in "$FIREBIRD/firebird.log" /var/log/firebird/firebird3.0.log /var/log/firebird/firebird.log; do
    [ -f "$file" ] && { echo "$file"; return; }
  done
  echo "$FIREBIRD/firebird.log"
}

# The entries of log file $1 past its first $2 bytes that name database $3
# (other processes of the machine write to the same log), indented.
logged_since() {
  echo "what the engine logged of it ($1):"
  [ -f "$1" ] || { echo "  (no log)"; return; }
  tail -c +$(($2 + 1)) "$1" | awk -v db="Database: $3" '
    BEGIN { RS = ""; found = 0 }
    index($0 "\n", db "\n") { found = 1; gsub(/\n/, "\n  "); print "  " $0 }
    END { if (!found) print "  (nothing)" }'
}

# isql on the database through the server: the output of the statements on
# standard input, without headings.
query() {
  { echo "set heading off;"; cat; } |
    ISC_USER=SYSDBA ISC_PASSWORD=$db_password isql-fb -q "127.0.0.1/$db_port:$run_dir/db/orvanta.fdb"
}
# The database's questionnaires, a line "UI ANSWERS" each.
questionnaires_stored() {
  query <<<"select a.UI, (select count(*) from AN_VALUES v where v.AN_UI = a.UI) from ANKETA a;"
}

start_db_server >/dev/null || fail "the Firebird server did not start: $(cat "$run_dir/fbserver.log")"
front=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
start_web_cluster 2 "$front" >/dev/null || fail "the web servers did not start"
# Wards: 0 the Firebird server, 1 and 2 the web servers, 3 nginx.
web_ports=("${ward_names[1]##*:}" "${ward_names[2]##*:}")
for _ in $(seq 1 300); do page_works "$front" && break; sleep 0.1; done
page_works "$front" || fail "the cluster does not serve the database page: $(get "$front" /policies.htm)"
# What a kill leaves is no loss only when each page is on disk before its
# write returns.
forced=$(query <<<"select MON\$FORCED_WRITES from MON\$DATABASE;" | tr -d ' \n')
[ "$forced" = 1 ] || fail "the database runs without forced writes ($forced)"

before=$(questionnaires_stored) || fail "the database does not answer: $before"
python3 bench/http/questionnaires.py "$front" "$work/stop" "$work/acked" "$connections" >"$work/statuses" &
load=$!
web_back() { [ "${ward_pids[1]}" != "$killed" ] && page_works "${web_ports[0]}"; }
db_back() { [ "${ward_pids[0]}" != "$killed" ] && page_works "${web_ports[0]}" && page_works "${web_ports[1]}"; }
for round in $(seq 1 "$rounds"); do
  watch_for 3
  killed=${ward_pids[1]}
  kill -9 "$killed"
  back_in_time web_back
  echo "round $round: web server back after $took s"
  watch_for 3
  killed=${ward_pids[0]}
  kill -9 "$killed"
  # The file as the kill left it, before the restarted server touches it.
  while kill -0 "$killed" 2>/dev/null; do sleep 0.01; done
  cp "$run_dir/db/orvanta.fdb" "$work/killed-$round.fdb"
  back_in_time db_back
  echo "round $round: database server back after $took s"
done
watch_for 3
touch "$work/stop"
wait "$load" || fail "the load generator failed"
load=""
echo "questionnaires posted, by status: $(cat "$work/statuses")"

stored=$(questionnaires_stored) || fail "the database does not answer: $stored"
python3 - "$work/acked" <<PY || exit 1
import sys
stored = {}
def read(text):
    rows = (line.split() for line in text.splitlines())
    return {int(row[0]): int(row[1]) for row in rows if len(row) == 2}
# The sample data's questionnaires are no part of the test.
before = read("""$before""")
stored = {ui: answers for ui, answers in read("""$stored""").items() if ui not in before}
acked = [int(line) for line in open(sys.argv[1])]
lost = [ui for ui in acked if ui not in stored]
partial = [ui for ui, answers in stored.items() if answers != 4]
print(f"{len(acked)} questionnaires acknowledged, {len(stored)} stored")
if not acked or lost or partial:
    sys.exit(f"FAIL: acknowledged but not stored: {lost[:10]}; stored without four answers: {partial[:10]}")
PY

stop_wards
for round in $(seq 1 "$rounds"); do validate "$work/killed-$round.fdb" "the database as kill $round left it"; done
validate "$run_dir/db/orvanta.fdb" "the database after the run"
echo "PASS"
