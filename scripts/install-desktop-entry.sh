#!/usr/bin/env bash
# Writes the desktop entry that makes the app the handler of tobri-galdrum://
# links (deep links) and names its icon, and registers it. Run by the install
# target, or by hand:
#   install-desktop-entry.sh BINARY [APPLICATIONS_DIR]
# APPLICATIONS_DIR defaults to the user's ($XDG_DATA_HOME/applications). By
# hand (no APPLICATIONS_DIR) the icon, which the build renders into
# share/icons beside the program's folder, is copied into the user's hicolor
# theme too; the install target installs it itself.
set -euo pipefail
binary=${1:?usage: install-desktop-entry.sh BINARY [APPLICATIONS_DIR]}
dir=${2:-${XDG_DATA_HOME:-$HOME/.local/share}/applications}
entry="tobri-galdrum.desktop"

# Exec: openers that follow the desktop entry rules unquote a quoted path,
# but xdg-open without a known desktop splits the line at blanks and keeps
# quotes. A path of plain characters is written bare, which both read alike;
# any other path is quoted by the rules, and said so.
if [[ "$binary" =~ ^[A-Za-z0-9/._+-]+$ ]]; then
  exec_program=$binary
else
  # A quoted argument's \ " ` $ take a backslash, then every backslash is
  # doubled by the string rule that is read first, and % is written %%.
  escaped=$(printf '%s' "$binary" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
  exec_program="\"$escaped\""
  echo "install-desktop-entry.sh: the program's path holds blanks or quotes; openers without a desktop (generic xdg-open) cannot start it" >&2
fi

mkdir -p "$dir"
cat > "$dir/$entry" <<ENTRY
[Desktop Entry]
Type=Application
Name=Tobri Galdrum
Comment=Your desktop companion
Exec=$exec_program %u
Icon=tobri-galdrum
Terminal=false
Categories=Utility;
MimeType=x-scheme-handler/tobri-galdrum;
StartupNotify=false
ENTRY
chmod 0644 "$dir/$entry"
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$dir" || true
fi
# The user's icon and choice of handler, only when installing for the user.
if [ $# -lt 2 ]; then
  icons="$(dirname "$binary")/../share/icons/hicolor"
  theme="${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor"
  if [ -d "$icons" ]; then
    mkdir -p "$theme"
    cp -R "$icons/." "$theme/"
    if command -v gtk-update-icon-cache >/dev/null 2>&1 && [ -f "$theme/index.theme" ]; then
      gtk-update-icon-cache -q "$theme" || true
    fi
    echo "icon: $theme"
  else
    echo "install-desktop-entry.sh: no icon at $icons (build the app first)" >&2
  fi
  if command -v xdg-mime >/dev/null 2>&1; then
    xdg-mime default "$entry" x-scheme-handler/tobri-galdrum || true
  fi
fi
echo "desktop entry: $dir/$entry"
