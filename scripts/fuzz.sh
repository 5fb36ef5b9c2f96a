#!/usr/bin/env bash
# Fuzzes the plug-in package archive reader and the marketplace signed-text
# reader with libFuzzer. Builds only the fuzz targets and the libraries they
# need, with clang, in a build folder of their own (every library instrumented
# for coverage, AddressSanitizer and UndefinedBehaviorSanitizer), writes a
# small seed corpus and runs each target from it.
#   scripts/fuzz.sh          a brief, repeatable run: a few thousand inputs each
#   scripts/fuzz.sh --long   ten minutes each (by hand); FUZZ_SECONDS changes it
# A finding stops the script; the input that caused it is left in
# <build>/artifacts. TOBRI_FUZZ_BUILD names another build folder.
set -euo pipefail
. "$(dirname "$0")/env.sh"

long=0
case "${1:-}" in
  --long) long=1 ;;
  "") ;;
  *) echo "usage: $0 [--long]" >&2; exit 2 ;;
esac

build_fuzz="${TOBRI_FUZZ_BUILD:-$root/build/fuzz}"
sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

# The sanitizers' ignore list goes through TOBRI_SANITIZER_IGNORELIST, which
# the build names relative to the build folder (see CMakeLists.txt).
CC=clang CXX=clang++ cmake -S "$root" -B "$build_fuzz" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOBRI_FUZZ=ON -DTOBRI_BENCH=OFF \
  -DTOBRI_SANITIZER_IGNORELIST="$root/core/market/fuzz/sanitizer-ignorelist.txt" \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" >/dev/null
ninja -C "$build_fuzz" tobri_market_fuzz

fuzz_dir="$build_fuzz/core/market/fuzz"
seeds="$build_fuzz/fuzz-seeds"
rm -rf "$seeds"
"$fuzz_dir/tobri_market_fuzz_seeds" "$seeds"
mkdir -p "$build_fuzz/artifacts"

for target in archive signed_text; do
  corpus="$build_fuzz/fuzz-corpus/$target"
  mkdir -p "$corpus"
  if ((long)); then
    limits=(-max_total_time="${FUZZ_SECONDS:-600}" -timeout=60)
  else
    # A fresh corpus and a fixed seed, so the brief run is the same every time.
    rm -rf "$corpus" && mkdir -p "$corpus"
    # The generous timeout only guards against a hang on a busy machine.
    limits=(-runs=4000 -seed=1 -timeout=600)
  fi
  echo "== fuzz $target"
  log="$build_fuzz/fuzz-$target.log"
  if ! "$fuzz_dir/tobri_market_fuzz_$target" "${limits[@]}" -rss_limit_mb=4096 \
      -max_len=65600 -artifact_prefix="$build_fuzz/artifacts/$target-" \
      "$corpus" "$seeds/$target" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz $target: a finding; the input is in $build_fuzz/artifacts" >&2
    exit 1
  fi
  grep -E '^Done ' "$log" || tail -n 1 "$log"
done
echo "fuzzing found nothing"
