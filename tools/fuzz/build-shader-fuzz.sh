#!/usr/bin/env bash
# Builds the libFuzzer target for the shader bytecode validator, decoder and
# interpreter with clang, in the fuzzing build folder, seeds a corpus with the
# compiled entries of Shaders/, and fuzzes:
#   tools/fuzz/build-shader-fuzz.sh [seconds] [corpus folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
corpus=${2:-build/fuzz/shader-corpus}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DZEM_SANITIZE=ON -DZEM_FUZZ=ON -DZEM_BUILD_TESTS=OFF >/dev/null
cmake --build build/fuzz --target shader_fuzz shader_fuzz_seeds
mkdir -p "$corpus"
if [ -z "$(ls -A "$corpus")" ]; then
  find Shaders -name '*.fx' -print0 | xargs -0 build/fuzz/tools/shader_fuzz_seeds "$corpus" Shaders
fi
build/fuzz/tools/shader_fuzz -max_total_time="$seconds" -rss_limit_mb=4096 -max_len=65536 "$corpus"
