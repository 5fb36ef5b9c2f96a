# Sourced by the other scripts: puts the project's own Node (when set-up had to
# fetch one) on PATH and names the build folders.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ -x "$root/.tools/node/bin/node" ]; then
  export PATH="$root/.tools/node/bin:$PATH"
fi
build_release="$root/build/release"
build_asan="$root/build/asan"
jobs=$(nproc 2>/dev/null || echo 4)
