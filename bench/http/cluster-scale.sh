#!/usr/bin/env bash
# How the database page scales with web servers when each has a machine of
# its own, simulated on one machine by pinning processes to cores: the
# Firebird server (db/fbserver.sh) on two cores, each velsana-httpd on one,
# nginx (scripts/web-cluster) on one and wrk on its own cores. Three web
# servers run on the sample database on the server; nginx fronts in front of
# the first one, the first two and all three take the load in turns, ROUNDS
# times, and the medians of requests per second are shown with the ratios to
# one web server, beside the database server's processor time per page (on
# a machine that others load, the rates drift; that time does not).
# Everything runs on 127.0.0.1 from a temporary directory. NO_BUILD=1 takes
# the release build as it is.
#   bench/http/cluster-scale.sh [SECONDS-PER-RUN]     (default 10)
# CONNS (default 24): wrk's connections; ROUNDS (default 3);
# CORES_DB (0,1), CORES_WEB ("2 3 4", one core per web server), CORES_NGINX
# (5), CORES_LOAD (6,7): the cores of each part. PROFILE=1: one more run on
# all web servers while perf records the database server, and where its
# time per page goes (bench/http/db-split.py: its threads, the engine, the
# remote protocol, the kernel by system call).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
seconds=${1:-10}
connections=${CONNS:-24}
rounds=${ROUNDS:-3}
cores_db=${CORES_DB:-0,1}
read -r -a cores_web <<<"${CORES_WEB:-2 3 4}"
cores_nginx=${CORES_NGINX:-5}
cores_load=${CORES_LOAD:-6,7}

scripts/install-packages
cmake --preset release >/dev/null
[ -n "${NO_BUILD:-}" ] || cmake --build --preset release --target velsana-httpd velsana >/dev/null

work=$(mktemp -d /tmp/cluster-scale-XXXXXX)
chmod 755 "$work"
source bench/http/support.sh

start_db_site taskset -c "$cores_db"

backends=()
for i in "${!cores_web[@]}"; do
  port=$(free_port)
  ORVANTA_REGISTRY="$work/registry" ORVANTA_DRIVE_C="$work/c" taskset -c "${cores_web[$i]}" \
    build/release/platform/isapi/velsana-httpd --address 127.0.0.1 --port "$port" \
    --root "$work/www" --extension "$top/build/release/webapp/libvelsana.so" >"$work/web-$i.out" 2>&1 &
  pids+=($!)
  backends+=("$port")
done
fronts=()
for n in $(seq 1 "${#backends[@]}"); do
  port=$(free_port)
  taskset -c "$cores_nginx" scripts/web-cluster "$work/nginx-$n" "$port" "${backends[@]:0:n}" \
    >"$work/nginx-$n.out" 2>&1 &
  pids+=($!)
  fronts+=("$port")
done
for port in "${backends[@]}" "${fronts[@]}"; do wait_port "$port"; done
if ! python3 -c 'import sys, urllib.request; sys.exit(b"POL-1-" not in urllib.request.urlopen(sys.argv[1]).read())' \
    "http://127.0.0.1:${fronts[-1]}/policy.htm"; then
  echo "the database page does not answer as it should" >&2
  exit 1
fi

# The Firebird server's processor time so far, in microseconds: what a page
# costs the database server does not depend on what else the machine runs.
tick_us=$((1000000 / $(getconf CLK_TCK)))
db_cpu_us() { awk -v tick="$tick_us" '{ print ($14 + $15) * tick }' "/proc/$db_pid/stat"; }
# One wrk run on front $1 for $2 seconds: requests per second, errors, and
# the database server's processor time per request in microseconds.
run_load() {
  local before after rps errors requests
  before=$(db_cpu_us)
  read -r rps errors requests < <(taskset -c "$cores_load" wrk -t 2 -c "$connections" -d "${2}s" \
    "http://127.0.0.1:$1/policy.htm" | awk '
    /requests in/ { requests = $1 }
    /Requests\/sec/ { rps = $2 }
    /Non-2xx/ { errors += $NF }
    /Socket errors/ { gsub(/,/, ""); errors += $4 + $6 + $8 + $10 }
    END { printf "%.0f %d %d\n", rps, errors, requests }')
  after=$(db_cpu_us)
  echo "$rps $errors $(((after - before) / (requests > 0 ? requests : 1)))"
}
# The last run of the web servers on front $1 again under perf: the database
# server's time per page split by where it goes.
profile_load() {
  local rps errors cost
  perf record -q -e cpu-clock -g -p "$db_pid" -o "$work/perf.data" -- sleep "$seconds" 2>/dev/null &
  local recorder=$!
  read -r rps errors cost < <(run_load "$1" "$seconds")
  wait "$recorder" || true
  echo "Under perf, $rps r/s, the database server $cost us a page:"
  perf script -F tid,ip,sym,dso -i "$work/perf.data" 2>/dev/null | python3 bench/http/db-split.py "$db_pid" "$cost"
}
# Every web server makes its modules and attachments before the runs.
run_load "${fronts[-1]}" 3 >/dev/null

declare -A runs db_costs
for round in $(seq 1 "$rounds"); do
  for n in $(seq 1 "${#fronts[@]}"); do
    read -r rps errors cost < <(run_load "${fronts[n - 1]}" "$seconds")
    [ "$errors" -eq 0 ] || echo "round $round, $n web servers: $errors errors" >&2
    runs[$n]+="$rps "
    db_costs[$n]+="$cost "
  done
done
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "The database page, $connections connections, medians of $rounds runs of $seconds s;"
echo "Firebird on cores $cores_db, web servers on ${cores_web[*]}, nginx on $cores_nginx, wrk on $cores_load"
printf '%12s | %10s | %8s | %22s\n' "web servers" "r/s" "vs one" "database server us/req"
one=$(median <<<"${runs[1]}")
for n in $(seq 1 "${#fronts[@]}"); do
  rps=$(median <<<"${runs[$n]}")
  printf '%12s | %10s | %8s | %22s\n' "$n" "$rps" "$(python3 -c "print(f'{$rps / $one:.2f}')")" \
    "$(median <<<"${db_costs[$n]}")"
done
[ -z "${PROFILE:-}" ] || profile_load "${fronts[-1]}"
