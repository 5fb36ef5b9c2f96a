#!/usr/bin/env bash
# Sets up, builds and starts Tobri Galdrum. Extra arguments go to the app
# (for example --headless).
set -euo pipefail
. "$(dirname "$0")/env.sh"
"$root/scripts/setup.sh"
# From here on, the Node that set-up chose.
hash -r
cmake -S "$root" -B "$build_release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOBRI_GTK=ON >/dev/null
ninja -C "$build_release" tobri-galdrum >/dev/null
exec "$build_release/desktop/tobri-galdrum" "$@"
