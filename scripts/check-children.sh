#!/usr/bin/env bash
# Every program the app starts gets the limits the app was started with
# (framework/children.h), so it starts only where that is done:
#
#   framework/children.cpp            fork and exec (start_program, exec_program)
#   framework/gtk/gtk_facilities.cpp  the desktop entry that opens a link or a
#                                     file, launched with give_start_limits
#
# Any other call that starts a program in the app's sources (core/, net/,
# framework/, desktop/) is reported: a spawn, fork or exec, system() or
# popen(), GLib's spawning and subprocesses, GIO's and GTK's launching.
# Tests and their helpers (*_test.*, testing/) start what they need.
#
# Usage: check-children.sh [ROOT]   (ROOT: the repository, by default this one)
# Prints one line per such call, "file:line: starts a program: text", and ends
# with status 1 when there is any.
set -euo pipefail

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

folders=()
for folder in core net framework desktop; do
  [ -d "$folder" ] && folders+=("$folder")
done
if ((${#folders[@]} == 0)); then
  echo "check-children: no core/, net/, framework/ or desktop/ in $root" >&2
  exit 2
fi

calls='(^|[^[:alnum:]_])(posix_spawnp?|fork|vfork|execv|execve|execvp|execvpe|execl|execle|execlp|fexecve|system|popen|g_spawn_[[:alnum:]_]+|g_subprocess_[[:alnum:]_]+|g_app_info_launch[[:alnum:]_]*|g_desktop_app_info_launch[[:alnum:]_]*|gtk_show_uri[[:alnum:]_]*|gtk_launch[[:alnum:]_]*)[[:space:]]*\('

status=0
found=$(grep -rHnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' --include='*.c' \
  "$calls" "${folders[@]}") || status=$?
if ((status > 1)); then
  echo "check-children: could not read the sources" >&2
  exit 2
fi
[ -n "$found" ] || exit 0

printf '%s\n' "$found" | LC_ALL=C sort -t: -k1,1 -k2,2n |
  awk -v calls="$calls" '
    {
      split($0, parts, ":")
      file = parts[1]
      line = parts[2]
      text = substr($0, length(file) + length(line) + 3)
      if (file ~ /_test\.[a-z]+$/ || file ~ /(^|\/)testing\//) next
      # What this line calls, each name in turn: all must be allowed here.
      rest = text
      bad = 0
      while (match(rest, calls)) {
        name = substr(rest, RSTART, RLENGTH)
        sub(/^[^[:alpha:]_]/, "", name)
        sub(/[[:space:]]*\($/, "", name)
        rest = substr(rest, RSTART + RLENGTH)
        if (file == "framework/children.cpp" && name ~ /^(fork|execve|execv)$/) continue
        if (file == "framework/gtk/gtk_facilities.cpp" && name == "g_desktop_app_info_launch_uris_as_manager") continue
        bad = 1
      }
      if (bad) {
        sub(/^[[:space:]]+/, "", text)
        printf "%s:%s: starts a program: %s\n", file, line, text
        failures++
      }
    }
    END { exit failures > 0 ? 1 : 0 }
  '
