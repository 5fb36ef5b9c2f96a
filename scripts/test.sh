#!/usr/bin/env bash
# Sets up, builds and runs every test: the release build's full suite, then the
# unit and integration tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer (tests of real GTK windows and browser tests run once, in release).
set -euo pipefail
. "$(dirname "$0")/env.sh"
"$root/scripts/setup.sh"

echo "== release build"
cmake -S "$root" -B "$build_release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOBRI_GTK=ON >/dev/null
ninja -C "$build_release"
ctest --test-dir "$build_release" --output-on-failure -j "$jobs"

echo "== sanitizer build"
cmake -S "$root" -B "$build_asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOBRI_SANITIZE=ON -DTOBRI_GTK=OFF >/dev/null
ninja -C "$build_asan"
ctest --test-dir "$build_asan" --output-on-failure -j "$jobs" -LE 'gtk|browser'

if [ -f "$root/web/package.json" ]; then
  echo "== web unit tests"
  (cd "$root/web" && npm test --silent)
fi

# Fuzzing: the package archive reader and the signed-text reader, a brief
# repeatable run of a few thousand inputs each (clang, own build folder).
echo "== fuzz (brief)"
"$root/scripts/fuzz.sh"

echo "all tests passed"
