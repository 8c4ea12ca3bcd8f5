#!/usr/bin/env bash
# Builds the libFuzzer target for the node-stream assembler and disassembler
# with clang, in the fuzzing build folder, seeds a corpus (a text and a stream;
# the first byte chooses: odd for text, even for stored words), and fuzzes:
#   tools/fuzz/build-script-fuzz.sh [seconds] [corpus folder]
set -euo pipefail
source "$(dirname "$0")/configure-fuzz.sh"
seconds=${1:-60}
corpus=${2:-build/fuzz/script-corpus}
cmake --build build/fuzz --target script_fuzz
mkdir -p "$corpus"
if [ -z "$(ls -A "$corpus")" ]; then
  printf '\001.stream S\nL0:\n  int 3\n  stock { i1=3 v1=(1 2 3) }\n  switch default=@L0 1:@L0\n  call "Hit"\n  jmp @L0\n.end\n' \
    >"$corpus/text"
  printf '\000\000\000\024\000\003\000\000\000\000\000\065\010\372\377\377\377\000\000\000\000' >"$corpus/stream"
fi
build/fuzz/tools/script_fuzz -max_total_time="$seconds" -artifact_prefix=build/fuzz/ -rss_limit_mb=4096 -max_len=4096 "$corpus"
