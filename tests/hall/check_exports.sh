#!/bin/sh
# Fails unless the given executable exports every hall function by name.
set -eu
exports=$(nm -D --defined-only "$1")
status=0
for name in InitVVHallHelper SendMsg SendMsgBuff IsConnected Disconnect RemoveEventHandler CleanUp; do
  if ! printf '%s\n' "$exports" | grep -Eq " T $name\$"; then
    echo "missing export: $name" >&2
    status=1
  fi
done
exit $status
