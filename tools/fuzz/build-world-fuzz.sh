#!/usr/bin/env bash
# Builds the libFuzzer target for the world loader with clang, in the fuzzing
# build folder, seeds an empty corpus with the driver's world entries, and
# fuzzes:
#   tools/fuzz/build-world-fuzz.sh [seconds] [corpus folder]
set -euo pipefail
source "$(dirname "$0")/configure-fuzz.sh"
seconds=${1:-60}
corpus=${2:-build/fuzz/world-corpus}
cmake --build build/fuzz --target world_fuzz world_fuzz_seeds
mkdir -p "$corpus"
if [ -z "$(ls -A "$corpus")" ]; then
  build/fuzz/tools/world_fuzz_seeds "$corpus"
fi
build/fuzz/tools/world_fuzz -max_total_time="$seconds" -artifact_prefix=build/fuzz/ -rss_limit_mb=4096 -max_len=65536 "$corpus"
