#!/usr/bin/env bash
# The run command's watch over a cluster (scripts/run-cluster): a Firebird
# server, a web server and nginx in a directory of the test's own. A web
# server killed with -9, then the Firebird server killed with -9, each comes
# back by itself on its port within 10 s, and the database page answers
# again through nginx.
#   run_cluster_restart_test.sh VELSANA_HTTPD LIBVELSANA
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
httpd_binary=$1
extension_library=$2
work=$(mktemp -d)
run_dir=$work/run
mkdir -p "$run_dir/registry" "$run_dir/db"
install -m 0600 site/registry/*.reg "$run_dir/registry/"
export ORVANTA_REGISTRY="$run_dir/registry" ORVANTA_DRIVE_C="$run_dir"
eval "$(db/fbroot.sh "$run_dir/firebird")"
source scripts/run-cluster
trap 'stop_wards >/dev/null; rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The status and body of a GET of 127.0.0.1:$1$2, "000" when nothing answers.
get() {
  python3 - "$1" "$2" <<'PY'
import sys, urllib.request, urllib.error
try:
    with urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}{sys.argv[2]}", timeout=5) as r:
        body = r.read()
        print(r.status)
except urllib.error.HTTPError as e:
    body = e.read()
    print(e.code)
except Exception:
    body = b""
    print("000")
sys.stdout.flush()
sys.stdout.buffer.write(body)
PY
}

# Whether the database page on port $1 is whole (the list of policies).
page_works() {
  local reply
  reply=$(get "$1" /policies.htm)
  [[ "$reply" == 200* && "$reply" == *'<table class="rows">'* && "$reply" == *"</html>"* ]]
}

# Keeps the watch going until the condition "$@" holds; fails after 10 s.
# Sets took to the seconds it took. (Not in a subshell: the watch restarts
# its processes as children of this shell.)
within_10_s() {
  local start=${EPOCHREALTIME/./} elapsed
  while ! "$@"; do
    check_wards
    elapsed=$((${EPOCHREALTIME/./} - start))
    [ "$elapsed" -le 10000000 ] || fail "not back within 10 s: $*"
    sleep 0.1
  done
  elapsed=$((${EPOCHREALTIME/./} - start))
  took=$(printf '%d.%02d' $((elapsed / 1000000)) $((elapsed % 1000000 / 10000)))
}

start_db_server >/dev/null || fail "the Firebird server did not start: $(cat "$run_dir/fbserver.log")"
front=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
start_web_cluster 1 "$front" >/dev/null || fail "the web servers did not start"
# Wards: 0 the Firebird server, 1 the web server, 2 nginx.
web_port=${ward_names[1]##*:}
for _ in $(seq 1 300); do page_works "$front" && break; sleep 0.1; done
page_works "$front" || fail "the cluster does not serve the database page: $(get "$front" /policies.htm)"

killed=${ward_pids[1]}
kill -9 "$killed"
web_back() { [ "${ward_pids[1]}" != "$killed" ] && page_works "$web_port"; }
within_10_s web_back
echo "web server back after $took s"
page_works "$front" || fail "nginx does not serve after the web server's restart"

killed=${ward_pids[0]}
kill -9 "$killed"
db_back() { [ "${ward_pids[0]}" != "$killed" ] && page_works "$web_port"; }
within_10_s db_back
echo "database server back after $took s"
for _ in $(seq 1 50); do page_works "$front" && break; sleep 0.1; done
page_works "$front" || fail "nginx does not serve after the database server's restart"
echo "PASS"
