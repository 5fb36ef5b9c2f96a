#!/usr/bin/env bash
# Runs a command on a private X display (Xvfb, 1280x1024)
# with a private D-Bus session bus, for the tests of real GTK windows. The bus
# (test-session-bus.conf) starts no service of the machine's own: a test meets
# only the peers it starts.
#   with-display.sh [--wm] [--compositor] -- command [args...]
# --wm starts the openbox window manager first, --compositor also xcompmgr
# (real transparency); the command starts once they are up. A command that
# only lists a GoogleTest program's cases (--gtest_list_tests) runs as it is.
set -euo pipefail
wm=0
compositor=0
while (($#)); do
  case "$1" in
    --wm) wm=1 ;;
    --compositor) wm=1; compositor=1 ;;
    --) shift; break ;;
    *) break ;;
  esac
  shift
done

# A GoogleTest program asked for the list of its cases needs no display.
for arg in "$@"; do
  if [ "$arg" = --gtest_list_tests ]; then exec "$@"; fi
done

# No accessibility bus: nothing in the tests reads it.
export NO_AT_BRIDGE=1
if [ -z "${TOBRI_IN_DISPLAY:-}" ]; then
  # Xvfb picks a free display number itself and writes it to a pipe, so tests
  # that start displays side by side never race for one number.
  work=$(mktemp -d)
  mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  read -r number < "$work/display" || { echo "with-display.sh: Xvfb did not start" >&2; exit 1; }
  rm -rf "$work"
  trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true' EXIT
  export DISPLAY=":$number"
  export TOBRI_IN_DISPLAY=1 TOBRI_DISPLAY_WM=$wm TOBRI_DISPLAY_COMPOSITOR=$compositor
  status=0
  dbus-run-session --config-file="$(dirname "$0")/test-session-bus.conf" -- "$0" -- "$@" || status=$?
  exit $status
fi

# Inside the display and the session bus.
if [ "${TOBRI_DISPLAY_WM:-0}" = 1 ]; then
  ready=$(mktemp -u)
  mkfifo "$ready"
  # openbox runs its start-up command once it manages the screen.
  openbox --startup "sh -c 'echo up > $ready'" >/dev/null 2>&1 &
  read -r _ < "$ready"
  rm -f "$ready"
  if [ "${TOBRI_DISPLAY_COMPOSITOR:-0}" = 1 ]; then
    xcompmgr >/dev/null 2>&1 &
  fi
fi
exec "$@"
