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
  # that start displays side by side never race for one number. A number
  # whose last server is still ending can be picked again, and for a moment a
  # client that connects to it meets the ending server and fails ("Unable to
  # open X display"). So the display counts as ours once a mark set on its
  # root window reads back; until then it is looked at again, for up to a
  # minute, and a display that never answers is replaced by another. (The
  # server keeps its state when its last client leaves, -noreset, or the
  # mark would go with the client that set it.)
  xvfb=
  trap '[ -z "$xvfb" ] || { kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true; }' EXIT
  mark="with-display-$$-$RANDOM"
  for attempt in 1 2 3; do
    work=$(mktemp -d)
    mkfifo "$work/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
    xvfb=$!
    read -r number < "$work/display" || { echo "with-display.sh: Xvfb did not start" >&2; exit 1; }
    rm -rf "$work"
    export DISPLAY=":$number"
    ours=0
    for _ in $(seq 120); do
      if xprop -root -f _TOBRI_DISPLAY_MARK 8s -set _TOBRI_DISPLAY_MARK "$mark" 2>/dev/null &&
        [ "$(xprop -root _TOBRI_DISPLAY_MARK 2>/dev/null)" = "_TOBRI_DISPLAY_MARK(STRING) = \"$mark\"" ]; then
        ours=1
        break
      fi
      sleep 0.5
    done
    [ $ours = 1 ] && break
    echo "with-display.sh: display $DISPLAY does not answer (try $attempt of 3)" >&2
    kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true
    xvfb=
  done
  [ -n "$xvfb" ] || exit 1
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
# Waits until `up` (a command) succeeds while the window manager (process
# $wm_pid, its output in $wm_log) runs, for up to three minutes; a manager
# that ends or never comes up ends the run, with what it said.
wait_for_wm() {
  local name=$1 up=$2
  local until=$((SECONDS + 180))
  while ((SECONDS < until)); do
    if $up; then
      rm -f "$wm_log"
      return 0
    fi
    if ! kill -0 "$wm_pid" 2>/dev/null; then
      echo "with-display.sh: $name ended before it managed the screen: $(cat "$wm_log")" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "with-display.sh: $name did not manage the screen within three minutes: $(cat "$wm_log")" >&2
  exit 1
}

case "${TOBRI_DISPLAY_WM:-none}" in
  openbox)
    # openbox runs its start-up command once it manages the screen.
    ready=$(mktemp -u)
    wm_log=$(mktemp)
    openbox --startup "touch $ready" >"$wm_log" 2>&1 &
    wm_pid=$!
    openbox_up() { [ -e "$ready" ]; }
    wait_for_wm openbox openbox_up
    rm -f "$ready"
    ;;
  metacity)
    # No session manager and no settings service on the private bus:
    # metacity runs with its defaults. It manages the screen once it has
    # named itself on the root window.
    wm_log=$(mktemp)
    metacity --sm-disable --compositor=none >"$wm_log" 2>&1 &
    wm_pid=$!
    metacity_up() { [ "$(wm_name)" = Metacity ]; }
    wait_for_wm metacity metacity_up
    ;;
esac
if [ "${TOBRI_DISPLAY_COMPOSITOR:-0}" = 1 ]; then
  xcompmgr >/dev/null 2>&1 &
fi
exec "$@"
