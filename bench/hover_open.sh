#!/usr/bin/env bash
# How long resting the pointer on the pill takes to open the panel. Starts the
# built program on a private X display (Xvfb 1280x1024 with openbox, no
# compositor) with a private D-Bus session bus and a fresh data folder; on
# such a display window `main`'s bounding shape is cut to what the page shows
# (the pill while collapsed, the panel with its ears once open), and
# build/release/bench/hover_rest_probe times it from the server's ShapeNotify
# events (no polling: each change is seen as the server makes it).
#
# Each start measures one rest as soon as the pill shows, while the page may
# still be loading ("first"), then waits for the page to answer and measures
# REST rests ("rest"). Each rest: the pointer far away until the shape has
# been the pill's for a second, a random pause of up to 300 ms, the pointer
# onto the pill's middle. Times run from that move: "grows" to the first change of the shape,
# "full" to the first shape as large as the open panel's, "settled" to its
# last change, "painted" to the first colour the page paints on a row 40
# pixels above the open panel's bottom (its tiles; the rest of the screen
# there is black). It prints every sample, the load average at each start and
# end, and the minimum, median and maximum of each.
#
#   bench/hover_open.sh [--starts S] [--rests N] [--load K] [--keep] [path/to/tobri-galdrum]
#
# --load K runs K busy loops (`yes > /dev/null`) for the whole batch. --keep
# leaves each start's folder (its log) in place. Needs `ninja -C build/release
# bench`. Runs by hand; nothing of it is a test.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
starts=3
rests=30
load=0
keep=0
app=""
while (($#)); do
  case "$1" in
    --starts) starts=$2; shift ;;
    --rests) rests=$2; shift ;;
    --load) load=$2; shift ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,25p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) app=$1 ;;
  esac
  shift
done
app=${app:-$root/build/release/desktop/tobri-galdrum}
probe=$(dirname "$(dirname "$app")")/bench/hover_rest_probe
[ -x "$app" ] || { echo "hover_open.sh: no program at $app (build with -DTOBRI_GTK=ON)" >&2; exit 1; }
[ -x "$probe" ] || { echo "hover_open.sh: no $probe (ninja -C build/release bench)" >&2; exit 1; }
for tool in Xvfb openbox xdotool xwininfo dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "hover_open.sh: $tool is missing" >&2; exit 1; }
done
[[ $starts =~ ^[1-9][0-9]?$ && $rests =~ ^[0-9]{1,3}$ && $load =~ ^[0-9]{1,2}$ ]] ||
  { echo "hover_open.sh: --starts 1..99, --rests 0..999, --load 0..99" >&2; exit 1; }

# On a display of its own, with the window manager, first.
if [ -z "${TOBRI_IN_DISPLAY:-}" ]; then
  args=(--starts "$starts" --rests "$rests" --load "$load")
  ((keep)) && args+=(--keep)
  exec "$root/scripts/with-display.sh" --wm -- "${BASH_SOURCE[0]}" "${args[@]}" "$app"
fi

samples=$(mktemp)
app_pid=""
folder=""
loaders=()
cleanup() {
  local pid
  for pid in "${loaders[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill -INT "$app_pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$app_pid" 2>/dev/null || true
  fi
  if [ -n "$folder" ] && ((!keep)); then rm -rf "$folder"; fi
  rm -f "$samples"
}
trap cleanup EXIT

now_ms() { local t=${EPOCHREALTIME/./}; echo $((10#$t / 1000)); }
loadavg() { cut -d' ' -f1-3 /proc/loadavg; }
alive() { kill -0 "$app_pid" 2>/dev/null || { echo "hover_open.sh: the app ended" >&2; tail -n 20 "$folder/log" >&2; exit 1; }; }

wait_for_log() {
  local text=$1 limit=${2:-180}
  for _ in $(seq $((limit * 10))); do
    grep -q -F -- "$text" "$folder/log" 2>/dev/null && return 0
    alive
    sleep 0.1
  done
  echo "hover_open.sh: no \"$text\" in the log within $limit s" >&2
  tail -n 20 "$folder/log" >&2
  exit 1
}

# The window's bounding shape extents as "W H X Y" relative to the window;
# empty while it has none.
shape_re='Window shape extents: +([0-9]+)x([0-9]+)([-+][0-9]+)([-+][0-9]+)'
shape_of() {
  local info
  info=$(xwininfo -shape -id "$1" 2>/dev/null) || return 0
  [[ $info =~ $shape_re ]] && echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} $((BASH_REMATCH[3])) $((BASH_REMATCH[4]))"
  return 0
}

# Runs the probe for `count` rests and files its lines as `kind`.
measure() {
  local kind=$1 count=$2 line
  while read -r line; do
    echo "  $kind ${line#rest }" >&2
    echo "$kind $s $line" >>"$samples"
  done < <("$probe" "$id" "${pill// /,}" "$pill_x" "$pill_y" 5 1000 "$count" 300 \
    $((Y + HEIGHT - 64)) $((X + 34)) $((X + WIDTH - 34)))
}

for _ in $(seq "$load"); do
  yes >/dev/null &
  loaders+=($!)
done

for s in $(seq "$starts"); do
  folder=$(mktemp -d /tmp/tobri-hover-open.XXXXXX)
  mkdir -p "$folder"/{home,data,state,run,config,cache}
  chmod 700 "$folder/run"
  xdotool mousemove 5 1000
  # The outside services point at a closed local port: nothing leaves the machine.
  env HOME="$folder/home" XDG_DATA_HOME="$folder/data" XDG_STATE_HOME="$folder/state" \
    XDG_RUNTIME_DIR="$folder/run" XDG_CONFIG_HOME="$folder/config" XDG_CACHE_HOME="$folder/cache" \
    TOBRI_API_URL=http://127.0.0.1:9 TOBRI_YTMUSIC_URL=http://127.0.0.1:9 TOBRI_LRCLIB_URL=http://127.0.0.1:9 \
    TOBRI_GITHUB_API_URL=http://127.0.0.1:9 TOBRI_GITHUB_URL=http://127.0.0.1:9 \
    TOBRI_GTK_PROBE=1 "$app" >"$folder/log" 2>&1 &
  app_pid=$!
  started=$(now_ms)
  echo "start $s: load $(loadavg)" >&2
  id=""
  for _ in $(seq 1800); do
    id=$(xdotool search --onlyvisible --name '^Tobri Galdrum$' 2>/dev/null | head -n 1) || true
    [ -n "$id" ] && break
    alive
    sleep 0.1
  done
  [ -n "$id" ] || { echo "hover_open.sh: window main did not show in 180 s" >&2; exit 1; }
  eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
  # The pill: the first shape well below the window's height.
  pill=""
  for _ in $(seq 3600); do
    pill=$(shape_of "$id")
    if [ -n "$pill" ]; then
      read -r w h x y <<<"$pill"
      ((h < HEIGHT / 2)) && break
    fi
    pill=""
    alive
    sleep 0.05
  done
  [ -n "$pill" ] || { echo "hover_open.sh: window main never took the pill's shape" >&2; exit 1; }
  pill_x=$((X + x + w / 2)) pill_y=$((Y + y + h / 2))
  echo "  window main at $X,$Y ${WIDTH}x$HEIGHT; the pill ${w}x$h+$x+$y after $(($(now_ms) - started)) ms" >&2

  # The first rest, while the page may still be loading.
  measure first 1
  wait_for_log "the page answered"
  echo "  the page answered after $(($(now_ms) - started)) ms" >&2
  ((rests)) && measure rest "$rests"
  echo "  load at the end: $(loadavg)" >&2

  kill -INT "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  if ((keep)); then echo "start $s: kept $folder" >&2; else rm -rf "$folder"; fi
  folder=""
done

# Minimum, median and maximum per kind.
stats() {
  sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "no samples"; exit }
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "n %3d  min %5d  median %7.1f  max %5d ms\n", NR, v[1], m, v[NR] }'
}
echo
echo "$starts starts, $load busy loops; ms from the pointer on the pill:"
# Fields: kind start "rest" n "grows" G "full" F "settled" S "painted" P "frames" K "open" WxH
for kind in first rest; do
  for col in 6 8 10 12; do
    name=$(awk -v c="$col" 'BEGIN { print (c == 6 ? "grows" : c == 8 ? "full" : c == 10 ? "settled" : "painted") }')
    printf '%-6s %-8s ' "$kind" "$name"
    awk -v k="$kind" -v c="$col" '$1 == k && $c != "-" { print $c }' "$samples" | stats
  done
  missed=$(awk -v k="$kind" '$1 == k && $8 == "-"' "$samples" | wc -l)
  if ((missed)); then echo "$kind: $missed did not open in 30 s"; fi
done
