#!/usr/bin/env bash
# fbserver.sh DIR
# Runs a Firebird server of its own in the foreground until it gets SIGTERM
# or SIGINT: a private root in DIR (db/fbroot.sh, with a configuration for a
# server), its own security database with a SYSDBA password set here, its own
# lock directory, listening on 127.0.0.1 only, on a free TCP port. No system
# service and nothing outside DIR is touched.
#   FBSERVER_PORT      the port to take (default: a free one; a restart
#                      passes the port it had before)
#   FBSERVER_PASSWORD  SYSDBA's password (default: a random one)
# Before the server starts, DIR/server.env is written, ready for sourcing:
#   FBSERVER_PORT, FBSERVER_PASSWORD, and FIREBIRD and FIREBIRD_LOCK of the
#   root (for tools that open the server's own files).
# Whoever starts this script waits until the port answers and stops the
# server by signalling this process (the script becomes the server).
# A database on the server is named 127.0.0.1/PORT:/absolute/path.fdb.
set -euo pipefail
if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
server=/usr/sbin/firebird
if [ ! -x "$server" ]; then
  echo "$0: the Firebird server (firebird3.0-server) is not installed" >&2
  exit 1
fi
eval "$("$here/fbroot.sh" "$1")"
root=$FIREBIRD
rm -f "$root/server.env"

port=${FBSERVER_PORT:-}
if [ -z "$port" ]; then
  # A port the kernel hands out, never the system service's 3050.
  port=$(python3 -c '
import socket
while True:
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    if p != 3050:
        print(p)
        break')
fi
password=${FBSERVER_PASSWORD:-$(python3 -c 'import secrets; print(secrets.token_hex(8))')}

# The server converts file names through its locale: UTF-8, as the
# clients send them.
export LC_ALL=C.UTF-8

security=$root/security3.fdb
cat >"$root/firebird.conf.new" <<CONF
# Private root: a server for this directory only.
ServerMode = Super
UdfAccess = None
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $security
CONF
mv "$root/firebird.conf.new" "$root/firebird.conf"
printf 'security.db = %s\n' "$security" >"$root/databases.conf"

# The security database: a fresh one the first time (the user manager adds
# its tables on the first user), then SYSDBA's password, unless a restart
# passes the one already set (the run command's watch restarting a server
# that died, which should come back soon).
password_set=$root/password.set
if [ ! -f "$security" ]; then
  rm -f "$password_set"
  echo "CREATE DATABASE '$security';" | ISC_USER=SYSDBA isql-fb -q -b
fi
if [ ! -f "$password_set" ] || [ "$(cat "$password_set")" != "$password" ]; then
  rm -f "$password_set"
  printf "CREATE OR ALTER USER SYSDBA PASSWORD '%s';\nCOMMIT;\n" "${password//\'/\'\'}" |
    ISC_USER=SYSDBA isql-fb -q -b "$security"
  (umask 077 && printf '%s' "$password" >"$password_set")
fi

umask 077
cat >"$root/server.env.new" <<ENV
FBSERVER_PORT=$port
FBSERVER_PASSWORD='${password//\'/\'\\\'\'}'
FIREBIRD='$root'
FIREBIRD_LOCK='$root/lock'
ENV
mv "$root/server.env.new" "$root/server.env"
exec "$server"
