#!/usr/bin/env bash
# Writes the desktop entry that makes the app the handler of tobri-galdrum://
# links (deep links), and registers it. Run by the install target, or by hand:
#   install-desktop-entry.sh BINARY [APPLICATIONS_DIR]
# APPLICATIONS_DIR defaults to the user's ($XDG_DATA_HOME/applications).
set -euo pipefail
binary=${1:?usage: install-desktop-entry.sh BINARY [APPLICATIONS_DIR]}
dir=${2:-${XDG_DATA_HOME:-$HOME/.local/share}/applications}
entry="tobri-galdrum.desktop"
mkdir -p "$dir"
cat > "$dir/$entry" <<ENTRY
[Desktop Entry]
Type=Application
Name=Tobri Galdrum
Comment=Your desktop companion
Exec="$binary" %u
Terminal=false
Categories=Utility;
MimeType=x-scheme-handler/tobri-galdrum;
StartupNotify=false
ENTRY
chmod 0644 "$dir/$entry"
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$dir" || true
fi
# The user's choice of handler, only when installing for the user.
if [ $# -lt 2 ] && command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default "$entry" x-scheme-handler/tobri-galdrum || true
fi
echo "desktop entry: $dir/$entry"
