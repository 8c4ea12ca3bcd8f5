#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, ASan and UBSan in build/fuzz
# and fuzzes each in turn for FUZZ_SECONDS (default 60):
#   tools/fuzz/run-fuzz.sh [target ...]     (no target: every tools/fuzz/*_fuzz.cpp)
# Each target's corpus, build/fuzz/corpus/<target>, starts from the seeds
# that the writers in tools/ make (fuzz_seeds, or a seed_<target> below). An input that crashes a target, or
# runs longer than 25 s, is kept as
# build/fuzz/crash-<target>-<hash>; the script goes on with the next target
# and exits non-zero at the end when any target failed.
#
# A new target is a fuzz/<name>_fuzz.cpp with its zem_fuzz_target line in
# tools/CMakeLists.txt; seeds come from fuzz_seeds.cpp or a seed_<name> function.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-2}
build=build/fuzz
targets=()
for source in tools/fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
[ $# -gt 0 ] && targets=("$@")

# The longest input each target is given.
declare -A max_len=([bigfile_fuzz]=400000 [script_fuzz]=4096 [remote_object_fuzz]=16384 [remote_pad_fuzz]=16384)
# Options of a target. The library's heap (wisp/memory) lives in pages the
# leak checker does not scan: what the targets over the library keep there
# would be reported as leaks.
wisp_heap="-detect_leaks=0"
declare -A options=([xml_fuzz]=$wisp_heap [controller_scheme_fuzz]=$wisp_heap [recording_fuzz]=$wisp_heap
  [chunk_fuzz]=$wisp_heap [remote_object_fuzz]=$wisp_heap)
# The program a target's seed function below runs, when it runs one.
declare -A seed_tool=([animclip_fuzz]=animclip [velum_font_fuzz]=uifont [velum_package_fuzz]=uipkg [sound_wave_fuzz]=snd-tool [bigfile_fuzz]=bigfile_fuzz_seeds [world_fuzz]=world_fuzz_seeds [shader_fuzz]=shader_fuzz_seeds)
# Seeds: seed_<target> fills the empty corpus folder $1; a target without
# one gets what fuzz_seeds writes for it (maybe nothing).
seed_bigfile_fuzz() { "$build/tools/bigfile_fuzz_seeds" "$1"; }
seed_sound_wave_fuzz() {
  "$build/tools/snd-tool" seeds "$1"
  # A file table (bit 1): one reference {key 0x300, 0, kind 1}, then its data,
  # a word and 128 bytes for the kept reference.
  { printf '\x02\x01\x00\x03\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00'; head -c 132 /dev/zero; } >"$1/table"
}
seed_world_fuzz() { "$build/tools/world_fuzz_seeds" "$1"; }
seed_animclip_fuzz() {
  # Three joints (the target's skeleton), two user channels, 12 frames of a
  # turning, moving joint: clips of 1- and 4-frame chunks.
  local poses="$1/poses.txt" f
  {
    echo "rate 30 joints 3 users 2 frames 12"
    for f in $(seq 0 11); do
      echo "0 0 0 1 0 0 0 1 1 1"
      awk -v f="$f" 'BEGIN { a = 0.1 * f; printf "%f 0 0 %f %f 0 0 1 1 1\n", sin(a), cos(a), f }'
      awk -v f="$f" 'BEGIN { printf "0 0 %f 1 0 0 0 1 %f 1\n", sin(0.3 * f) / 2, 1 + f / 10 }'
      echo "0.5 $f"
    done
  } >"$poses"
  "$build/tools/animclip" clip "$poses" "$1/chunk1" 1
  "$build/tools/animclip" clip "$poses" "$1/chunk4" 4
  rm "$poses"
}
# UI pixmap fonts: the built-in font in both byte orders (the atlases dropped).
seed_velum_font_fuzz() {
  "$build/tools/uifont" "$1/little.vft" "$1/little.tga" >/dev/null
  "$build/tools/uifont" "$1/big.vft" "$1/big.tga" --big-endian >/dev/null
  rm -f "$1/little.tga" "$1/big.tga"
}
# UI packages: one of every record kind in both byte orders, and a small menu.
seed_velum_package_fuzz() {
  "$build/tools/uipkg" every little.vlb --root "$1" && "$build/tools/uipkg" every big.vlb --big-endian --root "$1"
  printf 'package Menu\nmaterial Mat tex.tga\narea Page Main rate 25\nelement ButtonInstance Go\nkeyframe K0 0 pos 10 20\ntext "Go"\nexecuter ActionExecuterFocusable\naction Stop Halt\nevent 13 0\n' >"$1/menu.txt"
  "$build/tools/uipkg" build menu.txt menu.vlb --root "$1" && rm "$1/menu.txt"
}
# Effect texts, and the stored-effect readers' records (fuzz_seeds, renamed).
seed_effect_fuzz() {
  seed_hlsl_fuzz "$1"
  mkdir -p "$1/stored" && "$build/tools/fuzz_seeds" effect_fuzz "$1/stored" || return 1
  for f in "$1"/stored/*; do mv "$f" "$1/stored-$(basename "$f")"; done
  rmdir "$1/stored"
}
# Shader lists: the project's effects and a small list as text (first byte
# 0), and a precompiled block (first byte 1): permutation form, technique "T"
# with vertex switch "X" and no shaders, parameter "A" at register 5.
seed_shaderlist_fuzz() {
  local f n=0
  while IFS= read -r -d '' f; do
    n=$((n + 1))
    { printf '\000'; cat "$f"; } >"$1/text$n"
  done < <(find Shaders -name '*.fx' -print0)
  { printf '\000'; printf 'extern float4 A : register ( c5 );\ntechnique T { pass p < string VS_BOOL = "X,Y"; string VS_MASKSUB = "1?"; > {\nVertexShader = compile vs_3_0 V();\nPixelShader = compile ps_3_0 P();\n} }\n'; } >"$1/list"
  printf '\001\001\000\001\000\001\000T\000\001\000\000\000\001\000X\000\000\000\000\000\000\000\001\000\001\000A\000\000\000\005\000' >"$1/block"
}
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
seed_shape_fuzz() {
  # Spheres (even first byte): radius 1, centre (0, 0, 0), the ignored word;
  # a vector pair (odd first byte): (0, 0, 1) stored first, then (1, 0, 0).
  printf '\000\0\0\200\077\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0' >"$1/sphere"
  printf '\001\0\0\0\0\0\0\0\0\0\0\200\077\0\0\200\077\0\0\0\0\0\0\0\0\0\0\0\0' >"$1/pair"
}
# Lists and groups: a count byte, then {key, second, kind} references, then
# the entry's data (the group's leading word).
seed_world_list_fuzz() {
  printf '\002\021\0\0\012\0\0\0\0\0\0\0\0\022\0\0\012\0\0\0\0\0\0\0\0' >"$1/list"
}
# Skeletons: a kind byte (0 model with a count byte and references, 1 ".skl",
# 2 ".ik3", 3 a control-point curve), then the entry.
seed_skeleton_fuzz() {
  # A model: one bone {key 0x11, 0, channel 0}; version 2, one record {1, 255}.
  printf '\x00\x01\x11\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x01\x00\xff\x00' >"$1/model"
  # A ".skl" of version 3: header, model key 0, a zero box, LOD reference 0, one threshold.
  { printf '\x01\x0f\x00\x00\x00\x03\x00\x06\x00\x00\x00\x00\x00'; head -c 40 /dev/zero; printf '\x00\x00\x00\x00\x01\x00\x00\x00\x0a\x00\x00\x00'; } >"$1/skl"
  # An ".ik3": header, root 0, end 0, flags 0x80000, weight 1.
  printf '\x02\x0f\x00\x00\x00\x00\x00\x0c\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x08\x00\x00\x00\x80\x3f' >"$1/ik3"
  # A curve of five points (count 5, 15 floats of 1.0) and one joint time 0.5.
  { printf '\x03\x05\x00\x00\x00'; for _ in $(seq 15); do printf '\x00\x00\x80\x3f'; done; printf '\x00\x00\x00\x3f'; } >"$1/curve"
}
# Look-at, flexible bones, bone tables, lips and animations: a kind byte (0 ".loo",
# 1 ".tsr", 2 ".tbl", 3 shape model, 4 ".lip", 5 ".ani"), then the entry.
seed_animmods_fuzz() {
  # A ".loo": header, kind 1, method 0, aim 4, -, target 0, full mode, rest axis 3,
  # limit, cone, dead zone 0, blend 0.5, offset 0.
  { printf '\x00\x0f\x00\x00\x00\x00\x00\x10\x00\x01\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x03'; head -c 12 /dev/zero; printf '\x00\x00\x00\x3f'; head -c 12 /dev/zero; } >"$1/loo"
  # A ".tsr" of version 7: springs, one entry (flags 0x20, reference -1, ten floats 1.0), one bone key 0.
  { printf '\x01\x0f\x00\x00\x00\x07\x00\x0b\x00\x05\x00\x00\x00\x01\x00\x00\x00\x20\x00\x00\x00\xff\xff\xff\xff'; for _ in $(seq 10); do printf '\x00\x00\x80\x3f'; done; printf '\x01\x00\x00\x00\x00\x00\x00\x00'; } >"$1/tsr"
  # A ".tbl": header, no group, no model, shape 1, rank 0.
  printf '\x02\x0f\x00\x00\x00\x00\x00\x07\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00' >"$1/tbl"
  # A shape model: 0xC0DE, format 1, one shape, flags 0; 64 bytes, kind 1, one entry {2, 1, 10}.
  { printf '\x03\xde\xc0\x01\x00\x01\x00\x00\x00'; head -c 64 /dev/zero; printf '\x01\x00\x01\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x0a\x00\x00\x00'; } >"$1/shape"
  # A ".lip": the header only.
  printf '\x04\x0f\x00\x00\x00\x00\x00\x1b\x00' >"$1/lip"
  # An ".ani" of data version 3 (control 0x3000F, type 14): skeletal keys {entry, 0, 0},
  # plain keys {0, entry, 0} (0x0C0000F1 is the input itself), rank 0, five floats, four words.
  { printf '\x05\x0f\x00\x03\x00\x03\x00\x0e\x00\xf1\x00\x00\x0c'; head -c 12 /dev/zero; printf '\xf1\x00\x00\x0c'; head -c 44 /dev/zero; } >"$1/ani"
  # An ".ani" of data version 1: three skeletal keys of nothing, rank 1.
  { printf '\x05\x0f\x00\x00\x00\x01\x00\x0e\x00'; head -c 12 /dev/zero; printf '\x01\x00\x00\x00'; } >"$1/ani1"
}
# Actions: a kind byte (0 ".aci", 1 action kit, 2 action), a reference count byte and
# that many 12-byte references, then the entry.
seed_actionkit_fuzz() {
  # An ".aci" of data version 1: header (type 15), no kit, no morph kit, skeleton rank 0.
  { printf '\x00\x00\x01\x00\x00\x00\x01\x00\x0f\x00'; head -c 12 /dev/zero; } >"$1/aci"
  # A kit of two references: an empty slot and a key that does not load.
  { printf '\x01\x02'; head -c 12 /dev/zero; printf '\x05\x00\x00\x0c'; head -c 8 /dev/zero; } >"$1/kit"
  # A version-3 action: no loop item, one item (no list, one transition to 1, repeat 1, blend 2,
  # magic box 1, frequency 1.0).
  printf '\x02\x00\xc0\xde\x03\x00\x00\x00\xff\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x01\x00\xff\xff\x05\x01\x00\x00\x01\x02\x01\x00\x00\x80\x3f' >"$1/action"
  # A version-0 action: loop item 0, one item at 50 %.
  printf '\x02\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x32\x01' >"$1/action0"
}
# Morph kits: a version-2 kit with one bone target, no group or reference, a node of id 3
# over a target expression; and a version-1 kit whose target hands a curve y = 2x to its node.
seed_morphkit_fuzz() {
  { printf '\x02\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x05\x00\x00\x00'; head -c 64 /dev/zero
    printf '\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00'
    head -c 68 /dev/zero; printf '\x01\x00\x00\x00\x01\x00\x00\x00\x00\x03\x00\x00\x00'
    head -c 68 /dev/zero; printf '\x00\x00\x00\x00\x00\x00\x00\x00'; } >"$1/v2"
  { printf '\x01\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00'; head -c 64 /dev/zero
    printf '\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00'
    head -c 68 /dev/zero; printf '\x00\x01\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00'
    head -c 68 /dev/zero; printf '\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00'
    printf '\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x3f\x00\x00\x00\x40\x0a\x00\x00\x00'
    printf '\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x3f'
    printf '\x00\x00\x80\x3f\x00\x00\x80\x3f\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'; } >"$1/v1"
}
# Collision maps: a kind byte (0 ".coi", 1 game-material library, 2 visual entry), then the entry.
seed_collision_fuzz() {
  # A ".coi" of version 27: header (control 0xF, type 20), reserved, no mesh, a capsule
  # (radius 1, height 2, centre 0, ids 1 and 2), reserved, no libraries, type 0.
  { printf '\x00\x0f\x00\x00\x00\x1b\x00\x14\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x80\x3f\x00\x00\x00\x40'; head -c 12 /dev/zero; printf '\x01\x00\x00\x00\x02\x00\x00\x00'; head -c 16 /dev/zero; } >"$1/coi"
  # A library of version 1 with one 156-byte record of id 7.
  { printf '\x01\x01\x00\x00\x00\x01\x00\x00\x00\x07\x00\x00\x00'; head -c 152 /dev/zero; } >"$1/gmat"
}
# The dynamics: a ".dyn" of version 3 (header: control 0xF, type 21), MaxRec 5, wall
# cosine 0.5, no step, one sphere of radius 1 at the origin.
seed_dynamics_fuzz() {
  { printf '\x0f\x00\x00\x00\x03\x00\x15\x00'; head -c 4 /dev/zero; printf '\x05'; head -c 16 /dev/zero; printf '\x00\x00\x00\x3f'; head -c 12 /dev/zero; printf '\x01\x00\x00\x00\x00\x00\x00\x00\x80\x3f'; head -c 16 /dev/zero; } >"$1/dyn"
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
# Datasets: a word vector's change list (append 4), a block vector whole,
# an extrapolated update and creation data of five datasets.
seed_netkit_dataset_fuzz() {
  printf '\000\000\001\0\0\0\010\003\0\0\0\004\0\0\0\001\0\0\0' >"$1/changes"
  printf '\001\001\002\0\0\0\002ab\0' >"$1/blocks"
  printf '\003\000\0\0\200\077\0\0\0\100\0\0\100\100' >"$1/position"
  printf '\004\006\0\001\0\0\0\0\0\004\0\005\0\0\0\005\0\001\0\0\0\0\015\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0' >"$1/creation"
}
# The session world's calls: a packed message (i1 and vec1 Y), a ready
# call from a station and a message with one integer. The replicated
# object's: an action and an apply set from its master, a migration asked
# of the master by a station with a duplica, a packed message.
seed_onl_rmc_fuzz() {
  printf '\006\001\0\0\0\0\0\0\0\0\000\064\022\0\001\010\0\0\001\002\0\0\0\007\0\0\0\0\0\040\100' >"$1/packed"
  printf '\007\001' >"$1/ready"
  printf '\002\001\0\0\0\0\0\0\0\0\000\001\0\0\052\0\0\0' >"$1/int"
  printf '\011\003\002\0\011\0\377\377\377\377' >"$1/rep_action"
  printf '\012\003\001' >"$1/rep_apply"
  printf '\013\015' >"$1/rep_migration"
  printf '\015\001\0\0\0\0\000\064\022\0\001\010\0\0\001\002\0\0\0\007\0\0\0\0\0\040\100' >"$1/rep_packed"
}
# The event queue: a creation that waits for its object, messages from two
# stations naming it, the record forged live and loaded, a frame.
seed_onl_queue_fuzz() {
  printf '\010\000\014\001\013\002\013\001\014\003\007\000' >"$1/waiting"
  printf '\003\001\003\001\003\001\002\001\007\000\006\000' >"$1/flood"
}
# Variables: an integer element of 16 bits, an object list (kind 2 key and
# an empty slot), a change list replacing element 1, a version-8 record.
seed_onl_aivar_fuzz() {
  printf '\000\202\160\021' >"$1/value"
  printf '\000\006\002\001\0\060\003\0' >"$1/list"
  printf '\001\000\001\0\0\0\020\001\0\0\0\201\052\001\0\0\0' >"$1/changes"
  printf '\002\017\0\0\0\010\0\055\0\001\0\0\0\0\0\0\0\003\007\0\0\0' >"$1/record"
}
seed_xml_fuzz() {
  printf '<?xml version="1.0"?>\n<root a="1" b=\x27two\x27>\n  <item k="&amp;&lt;">text &gt; more</item>\n  <empty/>\n  <list><x/><y z="3">q</y></list>\n</root>\n' >"$1/doc"
}
seed_controller_scheme_fuzz() {
  local text='# a pad\nscheme 0x1234 ABCD\n  button 3 9\n  axis rz stick 1 y invert\n  axis slider0 buttons 20\n  axis x buttons 4 5\n  hat 1 0 1 2 3\n  stickbutton 10 0 -1 0\nscheme 045e 028e\n  button 0 21\n'
  printf "\000$text" >"$1/text"
  printf "\001$text" >"$1/file"
}
seed_chunk_fuzz() {
  # A 16-byte buffer; reads of 1, 3 and 7 bytes, values, skips; the file.
  printf '\007\001\003\007\100\101\102\103\205\011\017\041\077\001\002\200\100' >"$1/program"
  head -c 3000 /dev/zero | tr '\0' 'x' >>"$1/program"
}
seed_remote_object_fuzz() {
  # A user message carrying a connect request for 0xC0FFEE, then a call
  # with a reply and one without, then a close notice.
  printf '\001\0\0\360\030\0\0\0\0\0\0\360\020\0\0\0\356\377\300\0\0\0\0\0\0\0\0\0\0\0\0\0' >"$1/connect"
  printf '\001\0\0\360\020\0\0\0\003\0\0\360\010\0\0\0\001\0\0\0hi!!' >>"$1/connect"
  printf '\002\0\0\360\040\0\0\0%032d' 0 >"$1/ping"
}
# A 2 x 2 video of one raw frame: header, then Y (4 bytes), Cr and Cb (1 each).
seed_video_fuzz() {
  printf 'ZVD1\x02\0\0\0\x02\0\0\0\x01\0\0\0\x19\0\0\0\x01\0\0\0\0\0\0\0' >"$1/tiny"
  printf '\0\0\0\0\x04\0\0\0\x01\x02\x03\x04\0\0\0\0\x01\0\0\0\x80\0\0\0\0\x01\0\0\0\x80' >>"$1/tiny"
}
seed_remote_pad_fuzz() {
  # Settings, a status of a remote with nunchuk (device type 1) on channel 0,
  # then a sample of it.
  {
    printf '\001\001\001\0\0\0'
    printf '\002\0\0\0\0\001\002\003\004\005\006\001\0\0\0'
    head -c 62 /dev/zero
    printf '\010\0\0\0\0'
    head -c 50 /dev/zero | tr '\0' '\001'
  } >"$1/feed"
}

command -v clang++ >/dev/null || { echo "run-fuzz: clang++ is missing (scripts/install-deps.sh fuzz)" >&2; exit 2; }
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DZEM_SANITIZE=ON -DZEM_FUZZ=ON -DZEM_BUILD_TESTS=OFF >/dev/null || exit 2
builds=()
for t in "${targets[@]}"; do builds+=("$t" ${seed_tool[$t]:-}); done
builds+=(fuzz_seeds)
cmake --build "$build" -j "$jobs" --target "${builds[@]}" || exit 2

failed=()
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  mkdir -p "$corpus"
  if [ -z "$(ls -A "$corpus")" ]; then
    if declare -F "seed_$t" >/dev/null; then "seed_$t" "$corpus"; else "$build/tools/fuzz_seeds" "$t" "$corpus"; fi
  fi
  echo "== $t: $seconds s, $(ls "$corpus" | wc -l) inputs in $corpus"
  if ! "$build/tools/$t" -max_total_time="$seconds" -artifact_prefix="$build/crash-$t-" -rss_limit_mb=4096 -timeout=25 \
      -max_len="${max_len[$t]:-65536}" -print_final_stats=1 ${options[$t]:-} "$corpus" 2>"$build/$t.log"; then
    failed+=("$t")
    tail -40 "$build/$t.log" >&2
  fi
  grep -E "^#[0-9]+ *DONE|stat::number_of_executed_units|cov: " "$build/$t.log" | tail -2
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "run-fuzz: failed: ${failed[*]} (inputs in $build/crash-*)" >&2
  exit 1
fi
