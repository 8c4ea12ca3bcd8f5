#!/usr/bin/env bash
# The library link check refuses a library that uses another without
# declaring it, and one that defines again what a declared library defines: a
# scratch project (tests/build/link_check) is built with the project's own
# toolchain rules three times: with `upper` declaring `lower` (the build
# passes), without the declaration, and with a second definition of
# `lower_value` in `upper` (both fail, naming the library and the symbol).
# Usage: link_check_test.sh <cmake> <c++ compiler> <work folder> [cmake options...]
set -euo pipefail
cmake=$1 cxx=$2 work=$3
shift 3
src=$(cd "$(dirname "$0")/link_check" && pwd)
rm -rf "$work"
build() {
  local tag=$1
  shift
  "$cmake" -S "$src" -B "$work/$tag" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$cxx" \
    "$@" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
  "$cmake" --build "$work/$tag" >"$work/$tag.log" 2>&1
}
# refused <tag> <expected line> <cmake options...>
refused() {
  local tag=$1 expected=$2
  shift 2
  if build "$tag" "$@"; then
    cat "$work/$tag.log"
    echo "FAIL: $tag passed the link check"
    exit 1
  fi
  if ! grep -q "link check of library upper" "$work/$tag.log" || ! grep -qF "$expected" "$work/$tag.log"; then
    cat "$work/$tag.log"
    echo "FAIL: $tag failed, but not in the link check of upper naming $expected"
    exit 1
  fi
  echo "$tag was refused:"
  grep -A2 "link check of library upper" "$work/$tag.log"
}
mkdir -p "$work"
build declared -DUPPER_DECLARES=ON "$@" || { cat "$work/declared.log"; echo "FAIL: the declared use was refused"; exit 1; }
refused undeclared "lower_value(char const*)  (needed by" -DUPPER_DECLARES=OFF "$@"
refused defined-again "lower_value(char const*)  (also in" -DUPPER_DECLARES=ON -DUPPER_DEFINES_AGAIN=ON "$@"
