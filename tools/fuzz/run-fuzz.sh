#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, ASan and UBSan in build/fuzz
# and fuzzes each in turn for FUZZ_SECONDS (default 60):
#   tools/fuzz/run-fuzz.sh [target ...]     (no target: every target)
# Each target's corpus, build/fuzz/corpus/<target>, starts from the seeds
# that the writers in tools/ make. An input that crashes a target is kept as
# build/fuzz/crash-<target>-<hash>; the script goes on with the next target
# and exits non-zero at the end when any target failed.
#
# A new target is a fuzz/<name>.cpp with zem_fuzz_target in tools/CMakeLists.txt,
# its name in `targets` below, and a seed_<name> function when it has seeds.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-2}
build=build/fuzz
targets=(bigfile_fuzz hlsl_fuzz shader_fuzz script_fuzz world_fuzz curve_fuzz world_list_fuzz world_group_fuzz skeleton_fuzz)
[ $# -gt 0 ] && targets=("$@")

# The longest input each target is given.
declare -A max_len=([bigfile_fuzz]=400000 [hlsl_fuzz]=65536 [shader_fuzz]=65536 [script_fuzz]=4096 [world_fuzz]=65536)
# The program a target's seed function below runs, when it runs one.
declare -A seed_tool=([bigfile_fuzz]=bigfile_fuzz_seeds [world_fuzz]=world_fuzz_seeds [shader_fuzz]=shader_fuzz_seeds)
# Seeds: each function fills the empty corpus folder $1.
seed_bigfile_fuzz() { "$build/tools/bigfile_fuzz_seeds" "$1"; }
seed_world_fuzz() { "$build/tools/world_fuzz_seeds" "$1"; }
seed_shader_fuzz() { find Shaders -name '*.fx' -print0 | xargs -0 "$build/tools/shader_fuzz_seeds" "$1" Shaders; }
seed_hlsl_fuzz() {
  # Each effect, followed by every include file (a line "\001<name>" before each).
  local n=0 effect header
  while IFS= read -r -d '' effect; do
    n=$((n + 1))
    {
      cat "$effect"
      while IFS= read -r -d '' header; do
        printf '\001%s\n' "${header#Shaders/}"
        cat "$header"
      done < <(find Shaders -name '*.fxh' -print0)
    } >"$1/seed$n"
  done < <(find Shaders -name '*.fx' -print0)
}
seed_script_fuzz() {
  # The first byte picks the assembler (odd) or the disassembler (even).
  printf '\001.stream S\nL0:\n  int 3\n  stock { i1=3 v1=(1 2 3) }\n  switch default=@L0 1:@L0\n  call "Hit"\n  jmp @L0\n.end\n' \
    >"$1/text"
  printf '\000\000\000\024\000\003\000\000\000\000\000\065\010\372\377\377\377\000\000\000\000' >"$1/stream"
}

seed_curve_fuzz() {
  # Version 4, the box (0,0)-(1,1), one linear key (5 words), no flags.
  printf '\004\0\0\0\0\0\0\0\0\0\0\0\0\0\200\077\0\0\200\077\005\0\0\0\0\0\0\0\001\0\0\0\0\0\0\0\0\0\0\0\0\0\200\077\0\0\200\077' >"$1/curve"
}
# Lists and groups: a count byte, then {key, second, kind} references, then
# the entry's data (the group's leading word).
seed_world_list_fuzz() {
  printf '\002\021\0\0\012\0\0\0\0\0\0\0\0\022\0\0\012\0\0\0\0\0\0\0\0' >"$1/list"
}
# Skeletons: a kind byte (0 model with a count byte and references, 1 ".skl",
# 2 ".ik3"), then the entry.
seed_skeleton_fuzz() {
  # A model: one bone {key 0x11, 0, channel 0}; version 2, one record {1, 255}.
  printf '\x00\x01\x11\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x01\x00\xff\x00' >"$1/model"
  # A ".skl" of version 3: header, model key 0, a zero box, LOD reference 0, one threshold.
  { printf '\x01\x0f\x00\x00\x00\x03\x00\x06\x00\x00\x00\x00\x00'; head -c 40 /dev/zero; printf '\x00\x00\x00\x00\x01\x00\x00\x00\x0a\x00\x00\x00'; } >"$1/skl"
  # An ".ik3": header, root 0, end 0, flags 0x80000, weight 1.
  printf '\x02\x0f\x00\x00\x00\x00\x00\x0c\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x08\x00\x00\x00\x80\x3f' >"$1/ik3"
}
seed_world_group_fuzz() {
  printf '\002\021\0\0\012\0\0\0\0\001\0\0\0\002\0\0\015\0\0\0\0\002\0\0\0\0\0\0\0' >"$1/group"
}

command -v clang++ >/dev/null || { echo "run-fuzz: clang++ is missing (scripts/install-deps.sh fuzz)" >&2; exit 2; }
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DZEM_SANITIZE=ON -DZEM_FUZZ=ON -DZEM_BUILD_TESTS=OFF >/dev/null || exit 2
builds=()
for t in "${targets[@]}"; do builds+=("$t" ${seed_tool[$t]:-}); done
cmake --build "$build" -j "$jobs" --target "${builds[@]}" || exit 2

failed=()
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  mkdir -p "$corpus"
  if [ -z "$(ls -A "$corpus")" ] && declare -F "seed_$t" >/dev/null; then "seed_$t" "$corpus"; fi
  echo "== $t: $seconds s, $(ls "$corpus" | wc -l) inputs in $corpus"
  if ! "$build/tools/$t" -max_total_time="$seconds" -artifact_prefix="$build/crash-$t-" -rss_limit_mb=4096 \
      -max_len="${max_len[$t]:-65536}" -print_final_stats=1 "$corpus" 2>"$build/$t.log"; then
    failed+=("$t")
    tail -40 "$build/$t.log" >&2
  fi
  grep -E "^#[0-9]+ *DONE|stat::number_of_executed_units|cov: " "$build/$t.log" | tail -2
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "run-fuzz: failed: ${failed[*]} (inputs in $build/crash-*)" >&2
  exit 1
fi
