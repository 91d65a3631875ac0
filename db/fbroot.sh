#!/usr/bin/env bash
# fbroot.sh DIR
# Builds a private Firebird root in DIR that every process opening the same
# embedded database must share: SuperClassic server mode (so a second process
# can attach while the first holds the file), the package's plugins and
# messages, and a real copy of the character-set library (a link to it is not
# loaded and WIN1251 is then unknown). Lock files go to DIR/lock.
# Prints the two environment settings, ready for eval:
#   eval "$(db/fbroot.sh /tmp/fb)"
set -euo pipefail
if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
pkg=""
for d in /usr/lib/*/firebird/3.0 /usr/lib/firebird/3.0; do
  if [ -f "$d/plugins/libEngine12.so" ]; then pkg=$d; break; fi
done
if [ -z "$pkg" ]; then
  echo "$0: the Firebird 3 engine (firebird3.0-server-core) is not installed" >&2
  exit 1
fi
mkdir -p "$1/intl" "$1/lock"
root=$(cd "$1" && pwd)
cat >"$root/firebird.conf.new" <<CONF
# Private root: embedded engine shared by several processes.
ServerMode = SuperClassic
UdfAccess = None
RemoteBindAddress = localhost
CONF
mv "$root/firebird.conf.new" "$root/firebird.conf"
cp -f "$pkg/plugins.conf" "$root/plugins.conf"
cp -f "$pkg/intl/fbintl.conf" "$root/intl/fbintl.conf"
cp -f "$pkg/intl/libfbintl.so" "$root/intl/libfbintl.so.new"
mv "$root/intl/libfbintl.so.new" "$root/intl/libfbintl.so"
ln -sfn "$pkg/plugins" "$root/plugins"
ln -sfn "$pkg/firebird.msg" "$root/firebird.msg"
echo "export FIREBIRD='$root'"
echo "export FIREBIRD_LOCK='$root/lock'"
