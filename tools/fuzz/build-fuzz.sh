#!/usr/bin/env bash
# Builds the libFuzzer target for the bigfile reader with clang, in its own
# build folder, and runs it for a while over a corpus folder:
#   tools/fuzz/build-fuzz.sh [seconds] [corpus folder]
# Seed the corpus with bigfiles made by bfwriter (or the tests' fixtures).
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
corpus=${2:-build/fuzz/corpus}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DZEM_SANITIZE=ON -DZEM_BUILD_TESTS=OFF >/dev/null
cmake --build build/fuzz --target bigfile_fuzz
mkdir -p "$corpus"
build/fuzz/tools/bigfile_fuzz -max_total_time="$seconds" -rss_limit_mb=4096 "$corpus"
