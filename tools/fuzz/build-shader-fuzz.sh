#!/usr/bin/env bash
# Builds the libFuzzer target for the shader bytecode validator, decoder and
# interpreter with clang, in the fuzzing build folder, seeds a corpus with the
# compiled entries of Shaders/, and fuzzes:
#   tools/fuzz/build-shader-fuzz.sh [seconds] [corpus folder]
set -euo pipefail
source "$(dirname "$0")/configure-fuzz.sh"
seconds=${1:-60}
corpus=${2:-build/fuzz/shader-corpus}
cmake --build build/fuzz --target shader_fuzz shader_fuzz_seeds
mkdir -p "$corpus"
if [ -z "$(ls -A "$corpus")" ]; then
  find Shaders -name '*.fx' -print0 | xargs -0 build/fuzz/tools/shader_fuzz_seeds "$corpus" Shaders
fi
build/fuzz/tools/shader_fuzz -max_total_time="$seconds" -artifact_prefix=build/fuzz/ -rss_limit_mb=4096 -max_len=65536 "$corpus"
