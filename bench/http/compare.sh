#!/usr/bin/env bash
# Requests per second and latency of the sample site's start, include and
# form pages and a page of a 1,000-row table built in a loop under wrk at 1, 8 and 25 connections, served side by side in one
# run by velsana-httpd with libvelsana.so and by nginx with php-fpm 8.2
# (pm = static, 25 children, opcache) from PHP mirrors of the same pages;
# then a database page (db/policy.htm: 20 fields of one parameterised select
# through sql and Fld) against its PHP twin (PDO Firebird, persistent
# connections), both on the same embedded sample database, in turns.
# Requests per second come from wrk; p50 and p99 from bench/http/latency.cc,
# which times each request itself with the monotonic clock: wrk's latency
# figures here add up to more than the run's length even at one connection,
# so its percentiles are not the servers' latencies.
# Then the database page on a Firebird server (db/fbserver.sh) instead of the
# embedded engine: through nginx (scripts/web-cluster) with 1 and with 2
# velsana-httpd, beside the PHP twin on the same server, at 8 and 25
# connections, with the ratio to PHP and the 2-versus-1 scaling.
# Then the soak: 60 s at 25 connections on the start page and 25 on the
# database page of velsana-httpd, while a page that never ends arrives every
# half second (each ended by PageTimeout, 2 s); it reports the errors of the
# two pages (there must be none) and the server's RSS at 10 s and at the
# end (it must stay flat). Everything runs on 127.0.0.1 from a temporary
# directory and is stopped at the end.
#   bench/http/compare.sh [SECONDS-PER-RUN]      (default 10)
# PAGES="index form" runs only those pages, PAGES=none none of them;
# CONNS="8 25" measures only those numbers of connections;
# SERVER=0 skips the database server runs; SOAK=0 skips the soak.
# ROUNDS=3 measures each page and number of connections three times, the
# two servers in turns (each first in every other round), and shows the
# medians (errors summed): on a machine others load too, the load changes
# between two runs, and one pair of runs can give either side the quieter
# moment.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
seconds=${1:-10}

scripts/install-packages
cmake --preset release >/dev/null
cmake --build --preset release --target velsana-httpd velsana >/dev/null

work=$(mktemp -d /tmp/http-compare-XXXXXX)
chmod 755 "$work"
c++ -O2 -std=c++20 -pthread bench/http/latency.cc -o "$work/latency"
source bench/http/support.sh
fetch() {
  python3 -c 'import sys, urllib.request; sys.stdout.buffer.write(urllib.request.urlopen(sys.argv[1]).read())' "$1"
}

# The site, its registry and drive C: for velsana-httpd, with the sample
# database at c:\db\orvanta.fdb as the run command makes it, so every
# request's calculation module really connects.
cp -r site/www "$work/www"
mkdir -p "$work/registry" "$work/c/db"
cp site/registry/*.reg "$work/registry/"
sed -i 's/^\(\[HKEY_LOCAL_MACHINE\\Software\\KELVRATH\\Orvanta\\Constructor\]\)\(\r\?\)$/\1\2\n"PageTimeout"="2"\2/' \
  "$work/registry/HKLM.reg"
eval "$(db/fbroot.sh "$work/firebird")"
db/mkdb.sh "$work/c/db/orvanta.fdb" >/dev/null

# PHP mirrors: every include directive becomes a PHP include of the mirror,
# a field echo becomes htmlspecialchars of the request value; lines end in
# CR LF as the page producer writes them.
mkdir -p "$work/php"
(cd "$work/www" && find . -name '*.htm' -print) | while read -r page; do
  mkdir -p "$work/php/$(dirname "$page")"
  sed -E \
    -e 's/<%include[[:space:]]+([^%[:space:]]+)\.htm[[:space:]]*%>/<?php include __DIR__."\/\1.php"; ?>\n/I' \
    -e "s/<%=FormVar\('([a-z]+)'\)%>/<?= htmlspecialchars(\$_REQUEST['\1'] ?? '') ?>/g" \
    -e 's/$/\r/' "$work/www/$page" > "$work/php/${page%.htm}.php"
done

# The form page escapes its values in its own script, which no line rule
# turns into PHP: its twin escapes them with htmlspecialchars.
sed -e 's/$/\r/' bench/http/form.php > "$work/php/form.php"
# The 1,000-row table page of the page benchmarks, and its PHP twin, whose
# program is a function there.
sed -e 's/$/\r/' bench/pages/html_table.htm > "$work/www/rows.htm"
{ cat bench/peers/pages/html_table.php; echo 'page();'; } | sed -e 's/$/\r/' > "$work/php/rows.php"
# An include file run as a page of its own (include folders are not served).
cp "$work/www/inc/header.htm" "$work/www/header.htm"
cp "$work/php/inc/header.php" "$work/php/header.php"
# A page that never ends, for the soak.
printf '<%% i := 0; while true do i := i + 1 %%>' > "$work/www/loop.htm"

# The database page pair, on the sample database both servers open.
sed "s|@DATABASE@|$work/c/db/orvanta.fdb|" bench/http/db/policy.htm > "$work/www/policy.htm"
sed "s|@DATABASE@|$work/c/db/orvanta.fdb|" bench/http/db/policy.php > "$work/php/policy.php"

start_velsana

nginx_port=$(free_port)
cat > "$work/php-fpm.conf" <<CONF
[global]
pid = $work/php-fpm.pid
error_log = $work/php-fpm.log
daemonize = no
[www]
listen = $work/php-fpm.sock
listen.mode = 0666
pm = static
pm.max_children = 25
php_admin_value[opcache.enable] = 1
php_admin_value[opcache.validate_timestamps] = 0
; The embedded engine's private root, shared with velsana-httpd.
env[FIREBIRD] = $FIREBIRD
env[FIREBIRD_LOCK] = $FIREBIRD_LOCK
CONF
php-fpm8.2 --nodaemonize --allow-to-run-as-root --fpm-config "$work/php-fpm.conf" \
  -d opcache.enable=1 > "$work/php-fpm.out" 2>&1 &
php_pid=$!
pids+=("$php_pid")

mkdir -p "$work/nginx"
cat > "$work/nginx.conf" <<CONF
worker_processes 4;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
daemon off;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  fastcgi_temp_path $work/nginx/fastcgi;
  proxy_temp_path $work/nginx/proxy;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/php;
    location ~ \.php\$ {
      include /etc/nginx/fastcgi_params;
      fastcgi_param SCRIPT_FILENAME \$document_root\$fastcgi_script_name;
      fastcgi_pass unix:$work/php-fpm.sock;
    }
  }
}
CONF
nginx -c "$work/nginx.conf" > "$work/nginx.out" 2>&1 &
nginx_pid=$!
pids+=("$nginx_pid")

wait_port "$velsana_port"
wait_port "$nginx_port"
for _ in $(seq 1 50); do [ -S "$work/php-fpm.sock" ] && break; sleep 0.1; done
# Database pages must show the policy before they are measured.
check_policy_pages() {
  local url page_text
  for url in "$@"; do
    page_text=$(fetch "$url" 2>&1 || true)
    if ! grep -q 'POL-1-1' <<<"$page_text"; then
      echo "$url does not show the policy:" >&2
      head -20 <<<"$page_text" >&2
      exit 1
    fi
  done
}
check_policy_pages "http://127.0.0.1:$velsana_port/policy.htm" "http://127.0.0.1:$nginx_port/policy.php"

# The processor time (clock ticks) the processes and their children used.
tree_ticks() {
  local total=0 pid ticks
  for pid in "$@" $(for parent in "$@"; do pgrep -P "$parent" || true; done); do
    ticks=$(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0)
    total=$((total + ticks))
  done
  echo "$total"
}
clock_ticks=$(getconf CLK_TCK)

# "requests/s errors" of one wrk run, then "p50 p99 errors" of one latency
# run, both at the given connections, then the server's processor time per
# request of the wrk run in microseconds (all its processes: on a machine
# others load too, a side that gets fewer cores shows here).
run_load() {
  local connections=$1 port=$2 path=$3 threads=$(( $1 < 4 ? $1 : 4 ))
  shift 3
  local before after out
  before=$(tree_ticks "$@")
  out=$(wrk -t "$threads" -c "$connections" -d "${seconds}s" "http://127.0.0.1:$port$path")
  after=$(tree_ticks "$@")
  awk -v ticks=$((after - before)) -v hz="$clock_ticks" '
    /requests in/ { requests = $1 }
    /Requests\/sec/ { rps = $2 }
    /Non-2xx/ { errors += $NF }
    /Socket errors/ { gsub(/,/, ""); errors += $4 + $6 + $8 + $10 }
    END { printf "%s %d %.0f ", rps, errors, (requests > 0 ? ticks * 1e6 / hz / requests : 0) }' <<<"$out"
  "$work/latency" "$port" "$path" "$connections" "$seconds" | awk '{ printf "%s %s %d\n", $2, $3, $4 }'
}

# The median of each column of run_load's lines, errors summed.
median_of() {
  python3 - "$@" <<'PY'
import re, statistics, sys
rows = [line.split() for line in sys.argv[1:]]
def number(text):
    found = re.match(r"[0-9.]+", text)
    return float(found.group()) if found else 0.0
out = []
for column in range(6):
    values = [row[column] for row in rows]
    if column in (1, 5):
        out.append(str(sum(int(v) for v in values)))
    else:
        ordered = sorted(values, key=number)
        out.append(ordered[(len(ordered) - 1) // 2])
print(" ".join(out))
PY
}

query='name=a%3Cb%3Ec&comment=hi'
page_paths() {
  case $1 in
    index) vpath=/index.htm ppath=/index.php ;;
    include) vpath=/header.htm ppath=/header.php ;;
    form) vpath="/form.htm?$query" ppath="/form.php?$query" ;;
    rows) vpath=/rows.htm ppath=/rows.php ;;
    db) vpath=/policy.htm ppath=/policy.php ;;
  esac
}
# Both servers warm up on every page at the most connections first: php-fpm
# starts its 25 children at once, velsana-httpd makes a web module (with its
# database connection and compiled pages) when a request first needs one.
for page in ${PAGES:-index include form rows db}; do
  [ "$page" = none ] && continue
  page_paths "$page"
  wrk -t 4 -c 25 -d 2s "http://127.0.0.1:$velsana_port$vpath" >/dev/null
  wrk -t 4 -c 25 -d 2s "http://127.0.0.1:$nginx_port$ppath" >/dev/null
done
printf '%-8s %5s | %12s %9s %9s %6s | %12s %9s %9s %6s | %6s | %13s\n' page conns "velsana r/s" p50 p99 errors \
  "php r/s" p50 p99 errors ratio "cpu us/req v:p"
for page in ${PAGES:-index include form rows db}; do
  [ "$page" = none ] && continue
  page_paths "$page"
  for connections in ${CONNS:-1 8 25}; do
    v_runs=() p_runs=()
    for round in $(seq 1 "${ROUNDS:-1}"); do
      # Each side goes first in every other round: the load others put on
      # the machine drifts, and the run after a long one meets more of the
      # client's and the kernel's leftovers.
      if [ $((round % 2)) = 1 ]; then
        v_runs+=("$(run_load "$connections" "$velsana_port" "$vpath" "$velsana_pid")")
        p_runs+=("$(run_load "$connections" "$nginx_port" "$ppath" "$nginx_pid" "$php_pid")")
      else
        p_runs+=("$(run_load "$connections" "$nginx_port" "$ppath" "$nginx_pid" "$php_pid")")
        v_runs+=("$(run_load "$connections" "$velsana_port" "$vpath" "$velsana_pid")")
      fi
    done
    read -r v_rps v_err v_cpu v_p50 v_p99 v_lerr < <(median_of "${v_runs[@]}")
    read -r p_rps p_err p_cpu p_p50 p_p99 p_lerr < <(median_of "${p_runs[@]}")
    ratio=$(python3 -c "print(f'{float(\"$v_rps\")/float(\"$p_rps\"):.2f}')" 2>/dev/null || echo "?")
    printf '%-8s %5s | %12s %9s %9s %6s | %12s %9s %9s %6s | %6s | %13s\n' \
      "$page" "$connections" "$v_rps" "$v_p50" "$v_p99" "$((v_err + v_lerr))" \
      "$p_rps" "$p_p50" "$p_p99" "$((p_err + p_lerr))" "$ratio" "$v_cpu:$p_cpu"
  done
done

if [ "${SERVER:-1}" != 0 ]; then
  # The database on a server of its own; the pages name it by host and port.
  fbserver_dir="$work/fbserver"
  db/fbserver.sh "$fbserver_dir" > "$work/fbserver.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 600); do [ -f "$fbserver_dir/server.env" ] && break; sleep 0.1; done
  db_port=$(sed -n 's/^FBSERVER_PORT=//p' "$fbserver_dir/server.env")
  db_password=$(. "$fbserver_dir/server.env" && printf '%s' "$FBSERVER_PASSWORD")
  wait_port "$db_port"
  remote="127.0.0.1/$db_port:$work/c/db/server.fdb"
  ISC_PASSWORD=$db_password db/mkdb.sh "$remote" >/dev/null
  sed -e "s|@DATABASE@|$remote|" -e "s|password=masterkey|password=$db_password|" bench/http/db/policy.htm \
    > "$work/www/policy-server.htm"
  sed -e "s|@DATABASE@|$remote|" -e "s|'masterkey'|'$db_password'|" bench/http/db/policy.php \
    > "$work/php/policy-server.php"
  # Two web servers whose registry names the database on the server.
  mkdir -p "$work/registry-server"
  cp site/registry/*.reg "$work/registry-server/"
  sed -i -e "s|^\"IBPath\"=\"[^\"]*\"|\"IBPath\"=\"$remote\"|" -e "s|password=masterkey|password=$db_password|" \
    "$work/registry-server/HKLM.reg"
  backends=()
  for i in 1 2; do
    backend=$(free_port)
    ORVANTA_REGISTRY="$work/registry-server" ORVANTA_DRIVE_C="$work/c" \
      build/release/platform/isapi/velsana-httpd --address 127.0.0.1 --port "$backend" \
      --root "$work/www" --extension "$top/build/release/webapp/libvelsana.so" > "$work/velsana-$i.out" 2>&1 &
    pids+=($!)
    backends+=("$backend")
  done
  one=$(free_port)
  scripts/web-cluster "$work/cluster-1" "$one" "${backends[0]}" > "$work/cluster-1.out" 2>&1 &
  pids+=($!)
  two=$(free_port)
  scripts/web-cluster "$work/cluster-2" "$two" "${backends[@]}" > "$work/cluster-2.out" 2>&1 &
  pids+=($!)
  for port in "${backends[@]}" "$one" "$two"; do wait_port "$port"; done
  check_policy_pages "http://127.0.0.1:$two/policy-server.htm" "http://127.0.0.1:$nginx_port/policy-server.php"
  echo
  echo "The database page on a Firebird server, velsana-httpd through nginx"
  printf '%5s | %12s %9s | %12s %9s | %12s %9s | %8s %8s %7s\n' conns "1 web r/s" p99 "2 web r/s" p99 \
    "php r/s" p99 "1/php" "2/php" "2/1"
  for connections in 8 25; do
    read -r o_rps o_err _ o_p50 o_p99 o_lerr < <(run_load "$connections" "$one" /policy-server.htm)
    read -r t_rps t_err _ t_p50 t_p99 t_lerr < <(run_load "$connections" "$two" /policy-server.htm)
    read -r p_rps p_err _ p_p50 p_p99 p_lerr < <(run_load "$connections" "$nginx_port" /policy-server.php)
    ratios=$(python3 -c "o,t,p=float('$o_rps'),float('$t_rps'),float('$p_rps'); print(f'{o/p:.2f} {t/p:.2f} {t/o:.2f}')" \
      2>/dev/null || echo "? ? ?")
    read -r one_php two_php scaling <<<"$ratios"
    printf '%5s | %12s %9s | %12s %9s | %12s %9s | %8s %8s %7s\n' "$connections" "$o_rps" "$o_p99" \
      "$t_rps" "$t_p99" "$p_rps" "$p_p99" "$one_php" "$two_php" "$scaling"
    if [ $((o_err + o_lerr + t_err + t_lerr + p_err + p_lerr)) -ne 0 ]; then
      echo "errors: 1 web $((o_err + o_lerr)), 2 web $((t_err + t_lerr)), php $((p_err + p_lerr))"
    fi
  done
fi

[ "${SOAK:-1}" = 0 ] && exit 0
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$velsana_pid/status"; }
soak_load() {
  wrk -t 2 -c 25 -d 60s --timeout 10s "http://127.0.0.1:$velsana_port$1" | awk -v page="$1" '
    /requests in/ { requests = $1 }
    /Non-2xx/ { errors += $NF }
    /Socket errors/ { gsub(/,/, ""); errors += $4 + $6 + $8 + $10 }
    END { printf "%s: %d requests, %d errors\n", page, requests, errors }'
}
soak_load /index.htm > "$work/soak-index.out" &
index_load=$!
soak_load /policy.htm > "$work/soak-db.out" &
db_load=$!
# The never-ending pages, each answered 500 at the page timeout.
(
  end=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$end" ]; do
    curl -s -o /dev/null -w '%{http_code}\n' --max-time 10 "http://127.0.0.1:$velsana_port/loop.htm" &
    sleep 0.5
  done
  wait
) > "$work/soak-loop.out" &
loops=$!
sleep 10
rss_10=$(rss)
wait "$index_load" "$db_load" "$loops"
rss_end=$(rss)
cat "$work/soak-index.out" "$work/soak-db.out"
sort "$work/soak-loop.out" | uniq -c | awk '{ printf "never-ending page: %d answered %s\n", $1, $2 }'
python3 -c "a,b=$rss_10,$rss_end; print(f'velsana-httpd RSS: {a} KiB at 10 s, {b} KiB at 60 s ({(b-a)*100/a:+.1f}%)')"
