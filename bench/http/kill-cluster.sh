#!/usr/bin/env bash
# kill -9 under load, repeated: the cluster test of the run command's watch
# (webapp/tests/run_cluster_restart_test.sh) on the release build, with
# more rounds and connections than CI gives it. Each round kills web server
# 1 and then the Firebird server while questionnaires are filed through
# nginx, and prints how long each took to come back (at most 10 s); at the
# end every acknowledged questionnaire must be whole and gfix -v -full clean
# on the database as each kill left it and after the run.
#   bench/http/kill-cluster.sh [ROUNDS [CONNECTIONS]]     (default 5, 16)
# NO_BUILD=1 takes the release build as it is.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
scripts/install-packages
cmake --preset release >/dev/null
[ -n "${NO_BUILD:-}" ] || cmake --build --preset release --target velsana-httpd velsana >/dev/null
exec bash webapp/tests/run_cluster_restart_test.sh build/release/platform/isapi/velsana-httpd \
  build/release/webapp/libvelsana.so "${1:-5}" "${2:-16}"
