#!/usr/bin/env bash
# The soak under hostile clients: velsana-httpd (release build) serves the
# sample site on the embedded sample database while bench/http/hostile.cc
# runs the hostile mix for SECONDS (120 by default): 25 slow heads from each
# of ten addresses (127.0.0.2-11), five pages that loop and three pages
# whose select runs long at a time, beside 25 clients of the start page. It
# prints the start page's success and p99 (and what they were without the
# mix), the server's resident memory at the start, the end and once the
# hostile pages ended, and the log's size against its rotation size, with
# the machine's load average before and after. The start is a server in
# service: its workers have served the policy list and the start page (each
# then keeps its attachment to the database). The site's own limits
# (PageTimeout, PageMaxMemory, the log's rotation) are the defaults.
# "memory" instead of SECONDS measures whether the server's memory comes
# back after pages that hit their budget or use much of it: with
# PageMaxMemory at 64 MiB, 25 pages at once (one on every worker) for 10 s
# fill it with texts, then with the rows of a select, then keep 45 MB of
# rows each, then 12 MB of texts each, and the server's resident memory is
# shown before and after each (read a second after they ended, when the
# idle workers have given back what they kept).
# Everything runs on 127.0.0.1 from a temporary directory and is stopped at
# the end.
#   bench/http/soak.sh [SECONDS | memory]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
mode=${1:-120}

cmake --preset release >/dev/null
cmake --build --preset release --target velsana-httpd velsana >/dev/null

work=$(mktemp -d /tmp/http-soak-XXXXXX)
chmod 755 "$work"
source bench/http/support.sh
c++ -O2 -std=c++20 -pthread bench/http/hostile.cc -o "$work/hostile"

cp -r site/www "$work/www"
mkdir -p "$work/registry" "$work/c/db"
cp site/registry/*.reg "$work/registry/"
if [ "$mode" = memory ]; then
  sed -i 's/^\(\[HKEY_LOCAL_MACHINE\\Software\\KELVRATH\\Orvanta\\Constructor\]\)\(\r\?\)$/\1\2\n"PageMaxMemory"="67108864"\2/' \
    "$work/registry/HKLM.reg"
fi
eval "$(db/fbroot.sh "$work/firebird")"
db/mkdb.sh "$work/c/db/orvanta.fdb" >/dev/null

# A page that never ends, and one whose select would run for hours; both
# are ended by the page time limit.
printf '<%% i := 0; while true do i := i + 1 %%>' > "$work/www/loop.htm"
# The database pages attach as the site's own do.
cat > "$work/www/slowsql.htm" <<'PAGE'
<% sql('INITDATABASE', Settings('IBDATABASE'), Settings('IBPARAMETERS'));
sql('OPEN', 'execute block returns (n bigint) as begin n = 0; while (n < 100000000000) do n = n + 1; suspend; end') %>
PAGE
# Pages that go past their memory budget: 400 texts of 1 MiB, a million
# rows of 1000 bytes; and ones that keep 40,000 such rows, or 12 of the
# texts, within it.
printf "<%% s := 'x'; for i := 1 to 20 do s := s + s; SetArray(a, STRING, 400); for i := 0 to 399 do a[i] := s + '' %%>" \
  > "$work/www/fill.htm"
sed -e 's/400/12/; s/399/11/' "$work/www/fill.htm" > "$work/www/medium.htm"
cat > "$work/www/bigselect.htm" <<'PAGE'
<% sql('INITDATABASE', Settings('IBDATABASE'), Settings('IBPARAMETERS'));
sql('OPEN', 'execute block returns (n integer, t varchar(1000)) as begin n = 0; while (n < 1000000) do begin n = n + 1; t = lpad('''', 1000, ''x''); suspend; end end') %>
PAGE
sed -e 's/while (n < 1000000)/while (n < 40000)/' "$work/www/bigselect.htm" > "$work/www/rows.htm"

start_velsana
port=$velsana_port
pid=$velsana_pid
wait_port "$port"

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$mode" = memory ]; then
  "$work/hostile" "$port" --start /index.htm --pid "$pid" --fill /fill.htm --big-select /bigselect.htm \
    --rows /rows.htm --only none,fill,big-select,rows
  echo "pages that stay below the budget: 12 texts of 1 MiB"
  "$work/hostile" "$port" --start /index.htm --pid "$pid" --fill /medium.htm --only fill
else
  "$work/hostile" "$port" --soak "$mode" --warm /policies.htm --start /index.htm --pid "$pid" --loop /loop.htm \
    --slow-sql /slowsql.htm --log "$work/c/nblogger.txt" --log-max $((16 * 1024 * 1024))
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
