#!/usr/bin/env bash
# What the GTK app costs while nothing happens. Starts the built program on a
# private X display (Xvfb, no window manager, software rendering) with a
# private D-Bus session bus and a fresh data folder, waits until it has
# settled, and then, in each state below, reads the processor ticks and the
# context switches of every thread of the app and of the processes it started
# (WebKit's web and network processes) at the start and at the end of a window
# of SECONDS:
#   collapsed  the panel collapsed to the pill, the pointer far away, nothing
#              playing and no plug-in running;
#   animating  the pointer goes to and fro beside the pill (left, away, right,
#              away, half a second each): each approach turns the eyes
#              toward it and each leave turns them back;
#   open       the panel pinned open with the open shortcut, the pointer far
#              away.
# It prints, per state and run, the share of one core of all of them and of
# each process, the busiest threads and the wakeups (voluntary and
# involuntary context switches) per second of the app's own threads, then the
# median and the range of the runs.
#
#   bench/at_rest.sh [--runs N] [--seconds S] [--settle S] [--states "collapsed animating open"]
#                    [--galdrum theme|always|never] [--keep] [path/to/tobri-galdrum]
#
# --galdrum stores that galdrum mode in the fresh data folder before the start
# (a first start on the headless backend makes the store, sqlite3 writes the
# setting): `never` shows what the app costs without the face. --keep leaves
# each run's folder (its log) in place. Runs by hand; nothing of it is a test.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=3
seconds=60
settle=20
states="collapsed animating open"
keep=0
galdrum=""
app=""
while (($#)); do
  case "$1" in
    --runs) runs=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    --settle) settle=$2; shift ;;
    --states) states=$2; shift ;;
    --galdrum) galdrum=$2; shift ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,28p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) app=$1 ;;
  esac
  shift
done
app=${app:-$root/build/release/desktop/tobri-galdrum}
[ -x "$app" ] || { echo "at_rest.sh: no program at $app (build with -DTOBRI_GTK=ON)" >&2; exit 1; }
for tool in Xvfb xdotool dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "at_rest.sh: $tool is missing" >&2; exit 1; }
done
[[ $runs =~ ^[1-9][0-9]?$ && $seconds =~ ^[1-9][0-9]{0,3}$ && $settle =~ ^[0-9]{1,3}$ ]] ||
  { echo "at_rest.sh: --runs 1..99, --seconds 1..9999, --settle 0..999" >&2; exit 1; }
for s in $states; do
  case "$s" in collapsed|animating|open) ;; *) echo "at_rest.sh: no state $s" >&2; exit 1 ;; esac
done
case "$galdrum" in
  "") ;;
  theme|always|never) command -v sqlite3 >/dev/null || { echo "at_rest.sh: --galdrum needs sqlite3" >&2; exit 1; } ;;
  *) echo "at_rest.sh: --galdrum theme, always or never" >&2; exit 1 ;;
esac

# On a display of its own first.
if [ -z "${TOBRI_IN_DISPLAY:-}" ]; then
  args=(--runs "$runs" --seconds "$seconds" --settle "$settle" --states "$states")
  [ -n "$galdrum" ] && args+=(--galdrum "$galdrum")
  ((keep)) && args+=(--keep)
  exec "$root/scripts/with-display.sh" -- "${BASH_SOURCE[0]}" "${args[@]}" "$app"
fi

hz=$(getconf CLK_TCK)
results=$(mktemp)
app_pid=""
mover=""
folder=""
cleanup() {
  [ -n "$mover" ] && kill "$mover" 2>/dev/null || true
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill -INT "$app_pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$app_pid" 2>/dev/null || true
  fi
  if [ -n "$folder" ] && ((!keep)); then rm -rf "$folder"; fi
  rm -f "$results"
}
trap cleanup EXIT

# The process and its descendants, one pid a line.
descendants() {
  local -a queue=("$1")
  local pid child
  while ((${#queue[@]})); do
    pid=${queue[0]}
    queue=("${queue[@]:1}")
    echo "$pid"
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do queue+=("$child"); done
  done
}

# One line per thread of the app and its descendants:
# process-name <TAB> pid <TAB> tid <TAB> thread-name <TAB> ticks <TAB> switches
snapshot() {
  local pid task stat rest comm pname vol invol
  for pid in $(descendants "$app_pid"); do
    pname=$(cat /proc/"$pid"/comm 2>/dev/null) || continue
    [ "$pid" = "$app_pid" ] && pname=app
    for task in /proc/"$pid"/task/*; do
      stat=$(cat "$task"/stat 2>/dev/null) || continue
      comm=$(cat "$task"/comm 2>/dev/null) || continue
      # Past the name in brackets: state ppid ... utime (14th field) stime (15th).
      rest=${stat##*) }
      read -r -a f <<<"$rest"
      vol=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$task"/status 2>/dev/null) || continue
      invol=$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "$task"/status 2>/dev/null) || continue
      printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$pname" "$pid" "${task##*/}" "$comm" $((f[11] + f[12])) $((vol + invol))
    done
  done
}

# Prints one window's figures and appends its summary line to $results.
report() {
  local state=$1 run=$2 before=$3 after=$4
  awk -F'\t' -v hz="$hz" -v secs="$seconds" -v state="$state" -v run="$run" -v results="$results" '
    FNR == NR { t0[$3] = $5; s0[$3] = $6; next }
    {
      dt = $5 - (($3 in t0) ? t0[$3] : 0); ds = $6 - (($3 in s0) ? s0[$3] : 0)
      proc[$1] += dt; all += dt
      if ($1 == "app") wake += ds
      line[$3] = sprintf("%-22s %-18s %6.2f %%  %7.1f wakeups/s", $1 "(" $2 ")", $4, 100 * dt / hz / secs, ds / secs)
      tick[$3] = dt; sw[$3] = ds
    }
    END {
      pct = 100 / hz / secs
      printf "%s, run %d, %d s: all %.2f %% of one core; app threads wake %.1f times a second\n", state, run, secs, all * pct, wake / secs
      for (p in proc) printf "  %-22s %6.2f %%\n", p, proc[p] * pct
      print "  busiest threads:"
      n = 0
      for (t in tick) order[++n] = t
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
        if (tick[order[j]] > tick[order[i]] || (tick[order[j]] == tick[order[i]] && sw[order[j]] > sw[order[i]])) { x = order[i]; order[i] = order[j]; order[j] = x }
      for (i = 1; i <= n && i <= 8; i++) if (tick[order[i]] > 0 || sw[order[i]] > 0) print "    " line[order[i]]
      web = proc["WebKitWebProces"]; net = proc["WebKitNetworkPr"]
      printf "%s\t%d\t%.2f\t%.2f\t%.2f\t%.2f\t%.1f\n", state, run, all * pct, proc["app"] * pct, web * pct, net * pct, wake / secs >> results
    }' "$before" "$after"
}

measure() {
  local state=$1 run=$2
  snapshot >"$folder/before"
  sleep "$seconds"
  snapshot >"$folder/after"
  report "$state" "$run" "$folder/before" "$folder/after"
}

wait_for_log() {
  local text=$1 count=${2:-1} limit=${3:-60}
  for _ in $(seq $((limit * 10))); do
    (($(grep -c -F -- "$text" "$folder/log" 2>/dev/null || true) >= count)) && return 0
    kill -0 "$app_pid" 2>/dev/null || { echo "at_rest.sh: the app ended" >&2; tail -n 20 "$folder/log" >&2; exit 1; }
    sleep 0.1
  done
  echo "at_rest.sh: no \"$text\" in the log within $limit s" >&2
  tail -n 20 "$folder/log" >&2
  exit 1
}

# The pill's place on the screen: window `main`'s box.
pill_box() {
  local id
  id=$(xdotool search --onlyvisible --name '^Tobri Galdrum$' | head -n 1)
  xdotool getwindowgeometry --shell "$id"
}

for run in $(seq "$runs"); do
  folder=$(mktemp -d /tmp/tobri-at-rest.XXXXXX)
  mkdir -p "$folder"/{home,data,state,run,config,cache}
  chmod 700 "$folder/run"
  xdotool mousemove 5 1000
  # The outside services point at a closed local port: nothing leaves the machine.
  folders=(HOME="$folder/home" XDG_DATA_HOME="$folder/data" XDG_STATE_HOME="$folder/state"
    XDG_RUNTIME_DIR="$folder/run" XDG_CONFIG_HOME="$folder/config" XDG_CACHE_HOME="$folder/cache"
    TOBRI_API_URL=http://127.0.0.1:9 TOBRI_YTMUSIC_URL=http://127.0.0.1:9 TOBRI_LRCLIB_URL=http://127.0.0.1:9
    TOBRI_GITHUB_API_URL=http://127.0.0.1:9 TOBRI_GITHUB_URL=http://127.0.0.1:9)
  if [ -n "$galdrum" ]; then
    env "${folders[@]}" DISPLAY= "$app" --headless >"$folder/first.log" 2>&1 &
    app_pid=$!
    control="$folder/run/galdrum.tobri.desktop/headless.json"
    for _ in $(seq 300); do [ -s "$control" ] && break; sleep 0.1; done
    [ -s "$control" ] || { echo "at_rest.sh: the first start made no store" >&2; tail -n 20 "$folder/first.log" >&2; exit 1; }
    kill -INT "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    sqlite3 "$folder/data/galdrum.tobri.desktop/tobri.db" \
      "INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES ('appearance.galdrum', '$galdrum', 0)"
  fi
  env "${folders[@]}" TOBRI_GTK_PROBE=1 "$app" >"$folder/log" 2>&1 &
  app_pid=$!
  wait_for_log "the page answered"
  for _ in $(seq 100); do pill_box >/dev/null 2>&1 && break; sleep 0.1; done
  eval "$(pill_box | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
  echo "run $run: app $app_pid, window main at $X,$Y ${WIDTH}x$HEIGHT; settling for $settle s" >&2
  sleep "$settle"
  for state in $states; do
    case "$state" in
      collapsed)
        measure collapsed "$run"
        ;;
      animating)
        # Beside the pill, inside the window's near region, never on the pill.
        left=$((X + 20)) right=$((X + WIDTH - 20)) y=$((Y + 12))
        (
          while :; do
            xdotool mousemove "$left" "$y"; sleep 0.5
            xdotool mousemove 5 1000; sleep 0.5
            xdotool mousemove "$right" "$y"; sleep 0.5
            xdotool mousemove 5 1000; sleep 0.5
          done
        ) &
        mover=$!
        measure animating "$run"
        kill "$mover"; wait "$mover" 2>/dev/null || true; mover=""
        xdotool mousemove 5 1000
        sleep 2
        ;;
      open)
        opened=$(grep -c -F "pinning the panel open" "$folder/log" || true)
        xdotool key alt+grave
        wait_for_log "pinning the panel open" $((opened + 1)) 10
        sleep 5
        measure open "$run"
        closed=$(grep -c -F "closing the panel" "$folder/log" || true)
        xdotool key alt+grave
        wait_for_log "closing the panel" $((closed + 1)) 10
        sleep 2
        ;;
    esac
  done
  kill -INT "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  if ((keep)); then echo "run $run: kept $folder" >&2; else rm -rf "$folder"; fi
  folder=""
done

# Median and range of the runs, per state.
echo
echo "share of one core over $seconds s, median (min–max) of $runs runs; app wakeups per second"
printf '%-10s %-20s %-20s %-20s %-20s %-20s\n' state all app web network "app wakeups/s"
for state in $states; do
  row=$(printf '%-10s' "$state")
  for col in 3 4 5 6 7; do
    row+=$(awk -F'\t' -v s="$state" -v c="$col" '$1 == s { print $c }' "$results" | sort -g |
      awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf " %-20s", sprintf("%.2f (%.2f–%.2f)", m, v[1], v[NR]) }')
  done
  echo "$row"
done
