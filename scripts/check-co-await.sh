#!/usr/bin/env bash
# Finds temporaries with a non-trivial destructor inside a co_await
# expression. g++ 12 destroys some of them twice (an aggregate such as
# `SchemeResponse{413, {}, {}}`, a closure that owns its captures), which
# aborts the process or corrupts its heap; the rule is kept for every such
# temporary: name it before the co_await.
#
# The code is read as a compiler reads it: clang-query (clang 14) over the
# build's compile_commands.json, for the translation units whose text holds
# a co_await (headers are read through them). Flagged: every temporary that
# clang binds for destruction (CXXBindTemporaryExpr, which covers
# materialized temporaries of class type) inside the awaited expression,
# except the awaited object itself (also as handed to the promise's
# await_transform, as Boost.Asio's awaitables are), a parameter copied or
# moved from a named object, and what a lambda's body makes.
#
#   scripts/check-co-await.sh BUILD_DIR   the project's sources
#   scripts/check-co-await.sh --cases     the check's own cases: every line of
#                                         scripts/lint/co_await_cases.cpp marked
#                                         "// flagged" is reported, no other
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

clang_query=${CLANG_QUERY:-}
if [ -z "$clang_query" ]; then
  clang_query=$(command -v clang-query-14 || command -v clang-query || true)
fi
if [ -z "$clang_query" ] || ! [ -x "$clang_query" ]; then
  echo "check-co-await: clang-query not found (scripts/setup.sh installs clang-tools-14)" >&2
  exit 2
fi

matcher='cxxBindTemporaryExpr(
  hasAncestor(coawaitExpr().bind("await")),
  unless(hasAncestor(lambdaExpr(hasAncestor(expr(equalsBoundNode("await")))))),
  unless(hasParent(coawaitExpr())),
  unless(hasParent(materializeTemporaryExpr(hasParent(coawaitExpr())))),
  unless(hasParent(cxxMemberCallExpr(callee(cxxMethodDecl(hasName("await_transform")))))),
  unless(has(cxxConstructExpr(hasDeclaration(cxxConstructorDecl(anyOf(isCopyConstructor(), isMoveConstructor())))))),
  unless(isExpansionInSystemHeader())).bind("temporary")'
matcher=$(tr -s ' \n' ' ' <<<"$matcher")

# Boost 1.74 enables its coroutine support under clang with libstdc++ only
# when told; -w keeps clang's own warnings out of the report.
extra=(--extra-arg=-DBOOST_ASIO_HAS_CO_AWAIT=1 --extra-arg=-DBOOST_ASIO_HAS_STD_COROUTINE=1 --extra-arg=-w)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# query OUT FILE [clang-query arguments...]: the flagged places, "file:line:col", into OUT.
query() {
  local out=$1 file=$2
  shift 2
  if ! "$clang_query" "${extra[@]}" -c 'set output diag' -c 'set bind-root false' -c "match $matcher" \
      "$file" "$@" >"$out-log" 2>&1; then
    echo "check-co-await: clang-query failed on $file:" >&2
    cat "$out-log" >&2
    return 1
  fi
  if grep -q ': error: ' "$out-log"; then
    echo "check-co-await: clang could not read $file:" >&2
    grep ': error: ' "$out-log" | head -20 >&2
    return 1
  fi
  sed -n 's/^\(.*:[0-9]*:[0-9]*\): note: "temporary" binds here$/\1/p' "$out-log" >"$out"
}

if [ "${1:-}" = "--cases" ]; then
  cases="$root/scripts/lint/co_await_cases.cpp"
  query "$work/found" "$cases" -- -std=c++20
  cut -d: -f2 "$work/found" | sort -n -u >"$work/found-lines"
  grep -n '// flagged$' "$cases" | cut -d: -f1 | sort -n >"$work/expected-lines"
  if ! diff "$work/expected-lines" "$work/found-lines" >"$work/diff"; then
    echo "check-co-await: the cases' lines (<: marked but not flagged, >: flagged but not marked):" >&2
    cat "$work/diff" >&2
    exit 1
  fi
  echo "check-co-await: $(wc -l <"$work/expected-lines") marked cases flagged, no others"
  exit 0
fi

build=${1:?usage: $0 BUILD_DIR | --cases}
database="$build/compile_commands.json"
[ -f "$database" ] || { echo "check-co-await: no $database (configure the build first)" >&2; exit 2; }

# The project's translation units that hold a co_await: the sources compiled
# on their own, and the unity batches (cmake/Unity.cmake) of which one included
# source holds one. A batch is read whole with its own compile command, so
# every source is read with exactly the flags the build gives it; the places
# found are named by the source's own path.
holds_co_await() { [ -f "$1" ] && grep -q 'co_await' "$1"; }
sources() {
  sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$database" | sort -u |
    while read -r file; do
      case "$file" in
        */unity/*/batch_*.cpp)
          sed -n 's/^#include "\(.*\)"$/\1/p' "$file" |
            while read -r included; do
              case "$(realpath -m "$(dirname "$file")/$included")" in
                "$root"/build*) ;;
                "$root"/*) if holds_co_await "$(dirname "$file")/$included"; then echo "$file"; break; fi ;;
              esac
            done ;;
        "$root"/build*) ;;
        "$root"/*) if holds_co_await "$file"; then echo "$file"; fi ;;
      esac
    done | sort -u
}
mapfile -t units < <(sources)
if ((${#units[@]} == 0)); then
  echo "check-co-await: no translation unit with co_await in $database" >&2
  exit 2
fi

export -f query
export clang_query matcher work
export extra_args="${extra[*]}"
jobs=${CHECK_JOBS:-$(nproc 2>/dev/null || echo 2)}
status=0
printf '%s\n' "${units[@]}" | nl -w1 -s' ' |
  xargs -P "$jobs" -L 1 bash -c 'read -ra extra <<<"$extra_args"; query "$work/$0.places" "$1" -p "'"$build"'"' ||
  status=$?
if ((status != 0)); then
  echo "check-co-await: clang-query could not check every translation unit" >&2
  exit 1
fi

cat "$work"/*.places | sort -u >"$work/found"
if [ -s "$work/found" ]; then
  while read -r place; do
    place="$(realpath -m "${place%%:*}"):${place#*:}"
    echo "$place: a temporary with a non-trivial destructor inside a co_await expression (g++ 12 may destroy it twice): name it before the co_await" >&2
  done <"$work/found"
  echo "check-co-await: $(wc -l <"$work/found") place(s) in ${#units[@]} translation units" >&2
  exit 1
fi
echo "check-co-await: ${#units[@]} translation units with co_await, no temporary inside a co_await"
