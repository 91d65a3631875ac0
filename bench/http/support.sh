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
