#!/usr/bin/env bash
# Checks scripts/install-desktop-entry.sh for the user: the entry names the
# icon, the icon lands in the user's hicolor theme, and xdg-open without a
# known desktop (its generic mode) starts the program with the link alone,
# for a program path of plain characters. Offline and quick: the program is
# a stand-in that writes down its arguments; homes and folders are temporary.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

command -v xdg-open >/dev/null 2>&1 || fail "xdg-open (Debian package xdg-utils) is missing; run scripts/setup.sh"

# The program with its rendered icon beside its folder, as in the build tree.
mkdir -p "$work/app/desktop" "$work/app/share/icons/hicolor/48x48/apps" "$work/home" "$work/data" "$work/config"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s/args"\n' "$work" >"$work/app/desktop/tobri-galdrum"
chmod +x "$work/app/desktop/tobri-galdrum"
printf 'png' >"$work/app/share/icons/hicolor/48x48/apps/tobri-galdrum.png"

# A bare environment: no desktop named, so xdg-open takes its generic road;
# DISPLAY only lets it look for a link handler (nothing opens it).
run() {
  env -i PATH="/usr/bin:/bin" HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
    XDG_DATA_DIRS="$work/none" DISPLAY=":tobri-none" BROWSER=false "$@"
}

run bash "$here/install-desktop-entry.sh" "$work/app/desktop/tobri-galdrum" >"$work/out" 2>&1 ||
  fail "install-desktop-entry.sh failed: $(cat "$work/out")"
entry="$work/data/applications/tobri-galdrum.desktop"
grep -qx "Icon=tobri-galdrum" "$entry" || fail "no Icon line in: $(cat "$entry")"
grep -qx "Exec=$work/app/desktop/tobri-galdrum %u" "$entry" || fail "Exec line: $(grep Exec "$entry")"
[ -f "$work/data/icons/hicolor/48x48/apps/tobri-galdrum.png" ] || fail "the icon is not in the user's theme"

link="tobri-galdrum://plugin/install?id=acme.weather"
run xdg-open "$link" >"$work/open" 2>&1 || fail "xdg-open failed: $(cat "$work/open")"
[ -f "$work/args" ] || fail "xdg-open did not start the program: $(cat "$work/open")"
[ "$(cat "$work/args")" = "$link" ] || fail "the program got: $(cat "$work/args")"
echo "install_desktop_entry_test: passed"
