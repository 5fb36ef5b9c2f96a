#!/usr/bin/env bash
# The layers' include rules, checked on the sources as they are written:
#
#   core/                  includes neither net/, framework/ nor desktop/
#   net/                   the HTTP client beside core: includes core/, but
#                          neither framework/ nor desktop/
#   framework/             does not include desktop/
#   framework/headless/    does not include framework/gtk/, nor the other way round
#   desktop/<area>/...     reaches another area only through that area's public
#                          header, desktop/<area>/<area>.h; the same holds for the
#                          entry (the files directly in desktop/) and the shared
#                          folders
#   desktop/ipc/           the command plumbing, under every area: includes no area
#   desktop/*.h            the entry's own headers: no area or shared folder
#                          includes them
#   bench/                 the benchmarks: they measure the areas' insides as
#                          the tests beside them do, so any desktop/ header is
#                          theirs; only they include bench/
#
# An area is a folder directly under desktop/ other than the shared folders
# ipc/ (the command plumbing, open to every desktop file) and testing/ (test
# helpers, open to every test).
#
# Usage: check-includes.sh [ROOT]   (ROOT: the repository, by default this one)
# Prints one line per wrong include, "file:line: includes <path>: <rule>", and
# ends with status 1 when there is any.
set -euo pipefail

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

folders=()
for folder in core net framework desktop bench; do
  [ -d "$folder" ] && folders+=("$folder")
done
if ((${#folders[@]} == 0)); then
  echo "check-includes: no core/, net/, framework/, desktop/ or bench/ in $root" >&2
  exit 2
fi

# file:line:text of every include of a project path, quoted or in brackets,
# in file and line order. grep answers 1 when it finds none, 2 on an error.
status=0
includes=$(grep -rHnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' \
  '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](core|net|framework|desktop|bench)/[^">]*[">]' "${folders[@]}") || status=$?
if ((status > 1)); then
  echo "check-includes: could not read the sources" >&2
  exit 2
fi
[ -n "$includes" ] || exit 0

printf '%s\n' "$includes" | LC_ALL=C sort -t: -k1,1 -k2,2n |
  awk '
    function fail(rule) {
      printf "%s:%s: includes %s: %s\n", file, line, target, rule
      failures++
    }
    {
      split($0, parts, ":")
      file = parts[1]
      line = parts[2]
      text = substr($0, length(file) + length(line) + 3)
      match(text, /[<"][^">]*[">]/)
      target = substr(text, RSTART + 1, RLENGTH - 2)

      if (file ~ /^core\// && target ~ /^(net|framework|desktop)\//) {
        fail("core includes neither net nor the framework nor the application")
      }
      if (file ~ /^net\// && target ~ /^(framework|desktop)\//) {
        fail("net includes neither the framework nor the application")
      }
      if (file ~ /^framework\// && target ~ /^desktop\//) {
        fail("the framework does not include the application")
      }
      if (file ~ /^framework\/headless\// && target ~ /^framework\/gtk\//) {
        fail("the headless backend does not include the GTK backend")
      }
      if (file ~ /^framework\/gtk\// && target ~ /^framework\/headless\//) {
        fail("the GTK backend does not include the headless backend")
      }
      if (target ~ /^bench\// && file !~ /^bench\//) {
        fail("only the benchmarks include bench/")
      }
      if (target !~ /^desktop\// || file !~ /^desktop\//) next

      # The folder directly under desktop/ of the file and of the target;
      # "" for a file directly in desktop/ (the entry).
      n = split(file, f, "/")
      from = (file ~ /^desktop\// && n > 2) ? f[2] : ""
      m = split(target, t, "/")
      to = (m > 2) ? t[2] : ""

      if (to == "") {
        if (file ~ /^desktop\// && from != "") fail("the entry'"'"'s headers are for the entry alone")
        next
      }
      if (to == "testing") next
      if (to == "ipc") next
      if (from == "ipc") {
        fail("the command plumbing includes no area")
        next
      }
      if (from == to) next
      if (m != 3 || t[3] != to ".h") {
        fail("another area is reached only through its public header desktop/" to "/" to ".h")
      }
    }
    END { exit failures > 0 ? 1 : 0 }
  '
