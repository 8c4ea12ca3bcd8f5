#!/usr/bin/env bash
# Builds the libFuzzer target for the bigfile reader with clang, in its own
# build folder, seeds a corpus with bigfiles packed by bfwriter, and fuzzes:
#   tools/fuzz/build-fuzz.sh [seconds] [corpus folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
corpus=${2:-build/fuzz/corpus}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DZEM_SANITIZE=ON -DZEM_FUZZ=ON -DZEM_BUILD_TESTS=OFF >/dev/null
cmake --build build/fuzz --target bigfile_fuzz bfwriter
mkdir -p "$corpus"
if [ -z "$(ls -A "$corpus")" ]; then
  seeds=$(mktemp -d)
  trap 'rm -rf "$seeds"' EXIT
  printf 'BIG_ShadowList = tga\nBIG_SwapRefList = 11\nBIG_SwapRef[11] = 0x12\n' > "$seeds/config.txt"
  head -c 3000 /dev/urandom > "$seeds/noise.bin"
  (yes 'mesh texture world script' || true) | head -c 300000 > "$seeds/text.txt"
  printf '0xC0 config.txt config\n11 noise.bin plain\n12 text.txt lzo\n13 text.txt chunked\n' > "$seeds/manifest"
  build/fuzz/tools/bfwriter pack "$seeds" "$seeds/manifest" "$corpus/seed.bf"
fi
build/fuzz/tools/bigfile_fuzz -max_total_time="$seconds" -rss_limit_mb=4096 -max_len=400000 "$corpus"
