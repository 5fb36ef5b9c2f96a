#!/usr/bin/env bash
# Checks that scripts/with-display.sh gives its command a session bus that
# starts none of the machine's own services: a D-Bus service file in the
# data folders (as a notification daemon installs one) is not activated when
# the command calls its name, and the call fails as it would on a desktop
# without that program. The service is a stand-in that would leave a mark.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/data/dbus-1/services"
printf '#!/bin/sh\ntouch "%s/started"\nexec sleep 30\n' "$work" >"$work/service"
chmod +x "$work/service"
cat >"$work/data/dbus-1/services/org.tobri.TestProbe.service" <<SERVICE
[D-BUS Service]
Name=org.tobri.TestProbe
Exec=$work/service
SERVICE

# The data folders a session bus of the machine's settings would read its
# service files from: the machine's own, and the stand-in's.
XDG_DATA_HOME="$work/data" XDG_DATA_DIRS="$work/data:/usr/local/share:/usr/share" \
  timeout 60 bash "$here/with-display.sh" -- \
  gdbus call --session --timeout 20 --dest org.tobri.TestProbe --object-path /probe \
  --method org.freedesktop.DBus.Peer.Ping >"$work/out" 2>&1
status=$?
[ "$status" -ne 124 ] || fail "the call did not end: $(cat "$work/out")"
[ ! -e "$work/started" ] || fail "the test bus started a service from the machine's data folders"
[ "$status" -ne 0 ] || fail "the call to a name nobody owns succeeded: $(cat "$work/out")"
grep -q 'ServiceUnknown' "$work/out" || fail "the call did not fail for want of the name: $(cat "$work/out")"
echo "ok"
