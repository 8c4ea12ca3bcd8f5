#!/usr/bin/env bash
# Builds the libFuzzer target for the bigfile reader with clang, in its own
# build folder, seeds an empty corpus with the driver's seed inputs (a main
# bigfile and its shadow bigfile each), and fuzzes:
#   tools/fuzz/build-fuzz.sh [seconds] [corpus folder]
set -euo pipefail
source "$(dirname "$0")/configure-fuzz.sh"
seconds=${1:-60}
corpus=${2:-build/fuzz/corpus}
cmake --build build/fuzz --target bigfile_fuzz bigfile_fuzz_seeds
mkdir -p "$corpus"
if [ -z "$(ls -A "$corpus")" ]; then
  build/fuzz/tools/bigfile_fuzz_seeds "$corpus"
fi
build/fuzz/tools/bigfile_fuzz -max_total_time="$seconds" -artifact_prefix=build/fuzz/ -rss_limit_mb=4096 -max_len=400000 "$corpus"
