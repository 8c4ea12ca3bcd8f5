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
targets=(bigfile_fuzz hlsl_fuzz shader_fuzz script_fuzz world_fuzz curve_fuzz world_list_fuzz world_group_fuzz netkit_wire_fuzz)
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
seed_world_group_fuzz() {
  printf '\002\021\0\0\012\0\0\0\0\001\0\0\0\002\0\0\015\0\0\0\0\002\0\0\0\0\0\0\0' >"$1/group"
}
# The networking kit: a join request, a relayed call and an announce.
seed_netkit_wire_fuzz() {
  printf '\001\001\001\0\0\0\007\0\0\0\357\276\255\336\003abc' >"$1/join"
  printf '\001\011\003\0\100\0\001\0\300\0\002\0\0\0\0\020\0\0\0\0\0\0\004\0\143\0\0\0' >"$1/relay"
  printf 'ZNKD\001\002\052\0\0\0\005\0\0\0\011\0\0\0\005Lobby\001\001k\001v' >"$1/announce"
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
