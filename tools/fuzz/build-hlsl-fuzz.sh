#!/usr/bin/env bash
# Builds the libFuzzer target for the shader front end with clang, in the
# fuzzing build folder, seeds a corpus with the files of Shaders/ (each effect
# with the files it may include), and fuzzes:
#   tools/fuzz/build-hlsl-fuzz.sh [seconds] [corpus folder]
set -euo pipefail
source "$(dirname "$0")/configure-fuzz.sh"
seconds=${1:-60}
corpus=${2:-build/fuzz/hlsl-corpus}
cmake --build build/fuzz --target hlsl_fuzz
mkdir -p "$corpus"
if [ -z "$(ls -A "$corpus")" ]; then
  n=0
  while IFS= read -r -d '' effect; do
    n=$((n + 1))
    {
      cat "$effect"
      while IFS= read -r -d '' header; do
        printf '\001%s\n' "${header#Shaders/}"
        cat "$header"
      done < <(find Shaders -name '*.fxh' -print0)
    } > "$corpus/seed$n"
  done < <(find Shaders -name '*.fx' -print0)
fi
build/fuzz/tools/hlsl_fuzz -max_total_time="$seconds" -artifact_prefix=build/fuzz/ -rss_limit_mb=4096 -max_len=65536 "$corpus"
