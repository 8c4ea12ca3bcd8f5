#!/usr/bin/env bash
# The library link check refuses a library that uses another without
# declaring it: a scratch project (tests/build/link_check) is built twice, with
# the project's own toolchain rules, once with `upper` declaring `lower`
# (the build passes) and once without (the build fails, naming the library
# and the symbol).
# Usage: link_check_test.sh <cmake> <c++ compiler> <work folder> [cmake options...]
set -euo pipefail
cmake=$1 cxx=$2 work=$3
shift 3
src=$(cd "$(dirname "$0")/link_check" && pwd)
rm -rf "$work"
build() {
  local declares=$1
  shift
  "$cmake" -S "$src" -B "$work/$declares" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$cxx" \
    -DUPPER_DECLARES="$declares" "$@" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
  "$cmake" --build "$work/$declares" >"$work/$declares.log" 2>&1
}
mkdir -p "$work"
build ON "$@" || { cat "$work/ON.log"; echo "FAIL: the declared use was refused"; exit 1; }
if build OFF "$@"; then
  cat "$work/OFF.log"
  echo "FAIL: the undeclared use passed the link check"
  exit 1
fi
if ! grep -q "link check of library upper" "$work/OFF.log" || ! grep -q "lower_value(char const\*)" "$work/OFF.log"; then
  cat "$work/OFF.log"
  echo "FAIL: the build failed, but not in the link check of upper naming lower_value"
  exit 1
fi
echo "the undeclared use was refused:"
grep -A2 "link check of library upper" "$work/OFF.log"
