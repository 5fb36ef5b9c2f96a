#!/usr/bin/env bash
# Sets up, builds and runs every test: the release build's full suite, then the
# unit and integration tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer (tests of real GTK windows and browser tests run
# once, in release), the web unit tests and a brief fuzzing run. Prints the
# time of each stage as it ends and all of them at the end.
set -euo pipefail
. "$(dirname "$0")/env.sh"

# Stage times: wall clock, and the processor time the stage's commands used
# (user + system, all cores), which says what a machine with fewer cores needs.
stage_names=()
stage_times=()
started=$SECONDS
clock() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
times_file=$(mktemp)
# Sets cpu to the user and system time of the finished children so far, in
# seconds (`times` runs in this shell: its second line is the children's).
cpu_now() {
  times >"$times_file"
  cpu=$(awk 'NR == 2 {
    t = 0
    for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] }
    printf "%d", t }' "$times_file")
}
stage() {
  local name=$1 wall cpu start_cpu
  shift
  echo "== $name"
  wall=$SECONDS
  cpu_now
  start_cpu=$cpu
  "$@"
  wall=$((SECONDS - wall))
  cpu_now
  cpu=$((cpu - start_cpu))
  stage_names+=("$name")
  stage_times+=("$(printf '%8s wall %8s cpu' "$(clock $wall)" "$(clock $cpu)")")
  echo "== $name: $(clock $wall) (processor time $(clock $cpu))"
}
summary() {
  local i
  ((${#stage_names[@]})) || return 0
  echo "== stage times ($(nproc 2>/dev/null || echo '?') cores)"
  for i in "${!stage_names[@]}"; do
    printf '   %-16s %s\n' "${stage_names[$i]}" "${stage_times[$i]}"
  done
  printf '   %-16s %8s wall\n' total "$(clock $((SECONDS - started)))"
}
trap 'summary; rm -f "$times_file"' EXIT

run_ctest() {
  local build=$1
  shift
  ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
}

stage setup "$root/scripts/setup.sh"
# From here on, the Node that set-up chose.
hash -r

# The test builds carry line tables only (-g1): enough for the sanitizers' and
# a crash's stack traces with file and line, at about two thirds of the
# compile time and a fraction of the disk that full debug information takes.
# They are stored compressed (-gz, in objects and programs alike): the names of
# template functions alone came to about 110 MB in each program that links the
# desktop library, and the two builds must fit a machine's free disk.
stage "release build" bash -c '
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOBRI_GTK=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$3" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$3" >/dev/null
  ninja -C "$2"' _ "$root" "$build_release" "-O2 -g1 -gz -DNDEBUG"
stage "release tests" run_ctest "$build_release"

stage "asan build" bash -c '
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOBRI_SANITIZE=ON -DTOBRI_GTK=OFF \
    -DCMAKE_C_FLAGS_DEBUG="$3" -DCMAKE_CXX_FLAGS_DEBUG="$3" >/dev/null
  ninja -C "$2"' _ "$root" "$build_asan" "-g1 -gz"
stage "asan tests" run_ctest "$build_asan" -LE 'gtk|browser'

if [ -f "$root/web/package.json" ]; then
  stage "web tests" bash -c 'cd "$1/web" && npm test --silent' _ "$root"
fi

# Fuzzing: the package archive reader and the signed-text reader, a brief
# repeatable run of a few thousand inputs each (clang, own build folder).
stage fuzz "$root/scripts/fuzz.sh"

echo "all tests passed"
