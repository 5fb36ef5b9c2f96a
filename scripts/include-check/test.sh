#!/usr/bin/env bash
# The include check on its two fixture trees: `good` holds every kind of
# include the rules allow and passes without a word; `bad` breaks each rule
# and gets exactly the lines of bad.expected, and status 1.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
check="$here/../check-includes.sh"
failed=0

out=$("$check" "$here/good" 2>&1)
status=$?
if ((status != 0)) || [ -n "$out" ]; then
  echo "good tree: status $status, expected 0 and no output:"
  echo "$out"
  failed=1
fi

out=$("$check" "$here/bad" 2>&1)
status=$?
if ((status != 1)); then
  echo "bad tree: status $status, expected 1"
  failed=1
fi
if ! diff -u "$here/bad.expected" <(printf '%s\n' "$out"); then
  echo "bad tree: the lines above differ from bad.expected"
  failed=1
fi

((failed == 0)) && echo "include check: both fixture trees as expected"
exit "$failed"
