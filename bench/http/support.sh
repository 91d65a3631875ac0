# Sourced by the HTTP benchmarks after "work" names their temporary
# directory: the processes they start (pids, stopped with the directory
# removed when the script ends), free ports and waiting for one to answer.
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}
# A Firebird server takes a while to come up the first time.
wait_port() {
  for _ in $(seq 1 600); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing answers on port $1" >&2
  return 1
}
# velsana-httpd (release build) serving $work/www on a free port, with the
# registry and drive C: of $work: sets velsana_port and velsana_pid.
start_velsana() {
  velsana_port=$(free_port)
  ORVANTA_REGISTRY="$work/registry" ORVANTA_DRIVE_C="$work/c" \
    build/release/platform/isapi/velsana-httpd --address 127.0.0.1 --port "$velsana_port" \
    --root "$work/www" --extension "$top/build/release/webapp/libvelsana.so" > "$work/velsana.out" 2>&1 &
  velsana_pid=$!
  pids+=("$velsana_pid")
}
# A Firebird server of its own (db/fbserver.sh, started through "$@", a
# taskset say) with the sample database on it, and the site in $work naming
# that database: the database page policy.htm, and the registry for every
# request's calculation module. Sets db_port, db_password, remote (the
# database's name on the server) and db_pid (the server: db/fbserver.sh
# execs it).
start_db_site() {
  "$@" db/fbserver.sh "$work/fbserver" >"$work/fbserver.out" 2>&1 &
  db_pid=$!
  pids+=("$db_pid")
  for _ in $(seq 1 600); do [ -f "$work/fbserver/server.env" ] && break; sleep 0.1; done
  db_port=$(sed -n 's/^FBSERVER_PORT=//p' "$work/fbserver/server.env")
  db_password=$(. "$work/fbserver/server.env" && printf '%s' "$FBSERVER_PASSWORD")
  wait_port "$db_port"
  eval "$(db/fbroot.sh "$work/firebird")"
  remote="127.0.0.1/$db_port:$work/c/db/orvanta.fdb"
  mkdir -p "$work/c/db" "$work/registry"
  ISC_PASSWORD=$db_password db/mkdb.sh "$remote" >/dev/null
  cp -r site/www "$work/www"
  sed -e "s|@DATABASE@|$remote|" -e "s|password=masterkey|password=$db_password|" bench/http/db/policy.htm \
    >"$work/www/policy.htm"
  cp site/registry/*.reg "$work/registry/"
  sed -i -e "s|^\"IBPath\"=\"[^\"]*\"|\"IBPath\"=\"$remote\"|" -e "s|password=masterkey|password=$db_password|" \
    "$work/registry/HKLM.reg"
}
