#!/usr/bin/env bash
# Runs a command on a private X display (Xvfb, 1280x1024)
# with a private D-Bus session bus, for the tests of real GTK windows. The bus
# (test-session-bus.conf) starts no service of the machine's own: a test meets
# only the peers it starts.
#   with-display.sh [--wm[=openbox|metacity]] [--compositor] -- command [args...]
# --wm starts a window manager first: openbox, or metacity with its
# compositor off (GNOME's older manager, which keeps every window it moves
# or maps wholly on the screen, where openbox lets windows hang off it);
# --compositor starts openbox and xcompmgr (real transparency). The command
# starts once they are up. A command that only lists a GoogleTest program's
# cases (--gtest_list_tests) runs as it is.
set -euo pipefail
wm=none
compositor=0
while (($#)); do
  case "$1" in
    --wm | --wm=openbox) wm=openbox ;;
    --wm=metacity) wm=metacity ;;
    --wm=*) echo "with-display.sh: no window manager ${1#--wm=}" >&2; exit 2 ;;
    --compositor) wm=openbox; compositor=1 ;;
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

# The name the running window manager gives itself (_NET_WM_NAME of the
# window that _NET_SUPPORTING_WM_CHECK names on the root); empty while none
# manages the screen.
wm_name() {
  local check
  check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) || return 0
  [[ $check == *"window id # "* ]] || return 0
  xprop -id "${check##* }" _NET_WM_NAME 2>/dev/null | sed -n 's/.*= "\(.*\)"/\1/p'
}

# Inside the display and the session bus.
case "${TOBRI_DISPLAY_WM:-none}" in
  openbox)
    ready=$(mktemp -u)
    mkfifo "$ready"
    # openbox runs its start-up command once it manages the screen.
    openbox --startup "sh -c 'echo up > $ready'" >/dev/null 2>&1 &
    read -r _ < "$ready"
    rm -f "$ready"
    ;;
  metacity)
    # No session manager and no settings service on the private bus:
    # metacity runs with its defaults. It manages the screen once it has
    # named itself on the root window (within half a minute even on a busy
    # machine).
    metacity --sm-disable --compositor=none >/dev/null 2>&1 &
    for _ in $(seq 300); do
      [ "$(wm_name)" = Metacity ] && break
      sleep 0.1
    done
    [ "$(wm_name)" = Metacity ] || { echo "with-display.sh: metacity did not start" >&2; exit 1; }
    ;;
esac
if [ "${TOBRI_DISPLAY_COMPOSITOR:-0}" = 1 ]; then
  xcompmgr >/dev/null 2>&1 &
fi
exec "$@"
