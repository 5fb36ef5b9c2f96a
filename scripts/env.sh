# Sourced by the other scripts: puts the Node that scripts/setup.sh chose first
# on PATH and names the build folders.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# setup.sh links the chosen node, npm and npx into .tools/bin. The folder goes
# on PATH even before set-up has made it, so a script that sources this file
# and then runs set-up uses set-up's choice from then on (after `hash -r`).
case ":$PATH:" in
  *":$root/.tools/bin:"*) ;;
  *) export PATH="$root/.tools/bin:$PATH" ;;
esac

build_release="$root/build/release"
build_asan="$root/build/asan"
jobs=$(nproc 2>/dev/null || echo 4)
