#!/usr/bin/env bash
# The linker of a library's link check (cmake/ZemTargets.cmake,
# zem_link_checks): called with the link command CMake made for the check,
# it links nothing. It reads the symbols with nm instead and fails when a
# symbol that the library's objects need is defined neither by the library
# itself, nor by the libraries on the command line (what the library declares,
# with their own declarations), nor by the compiler's run-time libraries; or
# when a declared library's archive defines again a symbol that the library
# itself defines. On success it writes the output as a short text file (not an
# executable).
#
# Usage: link-check.sh <compiler> <link arguments...>
set -euo pipefail
export LC_ALL=C

compiler=$1
shift
out=
objects=()
providers=()
libdirs=()
sanitize=
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  a=${args[i]}
  case "$a" in
    -o) out=${args[++i]} ;;
    -o*) out=${a#-o} ;;
    *.o) objects+=("$a") ;;
    *.a | *.so | *.so.*) providers+=("$a") ;;
    -L*) libdirs+=("${a#-L}") ;;
    -l*) providers+=("-l${a#-l}") ;;
    -fsanitize=*) sanitize+=",${a#-fsanitize=}" ;;
  esac
done
[ -n "$out" ] || { echo "link-check: no -o in the command" >&2; exit 2; }
name=$(basename "$out")
lib=${name#link_check_}
own_archive="lib$lib.a"
if [ "$lib" != "$name" ]; then what="library $lib"; else what="program $name"; fi

# The compiler's run-time libraries, which every link adds by itself.
runtime() { "$compiler" -print-file-name="$1"; }
system=("$(runtime libstdc++.so)" "$(runtime libm.so.6)" "$(runtime libc.so.6)" "$(runtime libc_nonshared.a)"
        "$(runtime libgcc_s.so.1)" "$("$compiler" -print-libgcc-file-name)")
case "$sanitize" in *address*) system+=("$(runtime libasan.so)") ;; esac
case "$sanitize" in *undefined*) system+=("$(runtime libubsan.so)") ;; esac
case "$sanitize" in *thread*) system+=("$(runtime libtsan.so)") ;; esac

# A -l name: the shared library the linker would find first, else the archive
# (a linker script, such as libm.so's, stands for the files it names).
resolve_l() {
  local n=$1 d f
  for d in "${libdirs[@]}"; do
    for f in "$d/lib$n.so" "$d/lib$n.a"; do
      [ -e "$f" ] && { echo "$f"; return; }
    done
  done
  for f in "lib$n.so" "lib$n.a"; do
    f=$(runtime "$f")
    [ "$f" != "$(basename "$f")" ] && [ -e "$f" ] && { echo "$f"; return; }
  done
  echo "link-check: cannot find -l$n" >&2
  exit 2
}
add_file() {
  local f=$1 magic=
  if [[ "$f" == *.so ]]; then
    IFS= read -r -n 4 magic <"$f" || true
    if [[ "$magic" != $'\x7f'ELF* ]]; then
      # A linker script: the files of its INPUT and GROUP lists.
      while IFS= read -r f; do files+=("$f"); done < <(grep -oE '/[^ ()]+\.(so[.0-9]*|a)' "$1" || true)
      return
    fi
  fi
  files+=("$f")
}

# The symbols a file defines, kept in the build folder beside the checks (the
# same archives serve many checks) and made again when the file changes: one
# list of every defined name (<key>.def) and one of the strong definitions
# (<key>.strong, for the second-definition check). A lock keeps checks that
# run at once from reading the same file twice.
cache=$(dirname "$out")/.symbols
mkdir -p "$cache"
symbols() {
  local f=$1 c dyn=()
  c=$cache/${f//\//_}
  sym=$c
  [ -e "$c.strong" ] && [ ! "$f" -nt "$c.strong" ] && return
  case "$f" in *.so | *.so.*) dyn=(-D) ;; esac
  (
    flock 9
    if [ ! -e "$c.strong" ] || [ "$f" -nt "$c.strong" ]; then
      nm "${dyn[@]}" -g -P --defined-only "$f" 2>/dev/null |
        awk -v def="$c.def.$$" -v strong="$c.strong.$$" 'NF >= 2 && $1 !~ /:$/ {
            sub(/@.*/, "", $1); print $1 > def
            if ($2 ~ /^[TDBRGS]$/) print $1 > strong
          }'
      touch "$c.def.$$" "$c.strong.$$"
      mv -f "$c.def.$$" "$c.def"
      mv -f "$c.strong.$$" "$c.strong"
    fi
  ) 9>"$c.lock"
}

files=()
for p in "${providers[@]}"; do
  case "$p" in -l*) p=$(resolve_l "${p#-l}") || exit 2 ;; esac
  add_file "$p"
done
for p in "${system[@]}"; do add_file "$p"; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What the library's objects need (weak references need nothing), less what
# they define themselves.
nm -g -P "${objects[@]}" 2>/dev/null |
  awk -v need="$work/needed" -v own="$work/own" -v strong="$work/own_strong" 'NF >= 2 && $1 !~ /:$/ {
      if ($2 == "U") print $1 > need
      else if ($2 != "w" && $2 != "v") {
        print $1 > own
        if ($2 ~ /^[TDBRGS]$/) print $1 > strong
      }
    }'
touch "$work/needed" "$work/own" "$work/own_strong"
sort -u "$work/needed" -o "$work/needed"
sort -u "$work/own" | comm -23 "$work/needed" - >"$work/open"

sort -u "$work/own_strong" -o "$work/own_strong"
defs=() strongs=()
declare -A archive_of
for f in "${files[@]}"; do
  symbols "$f"
  defs+=("$sym.def")
  # A declared archive of the project that defines a symbol of the library's
  # own a second time: a link that pulls both fails, or takes one unseen.
  if [ "${f##*/}" != "$own_archive" ] && [[ "$f" == *.a ]] && [[ "$f" != /* ]]; then
    strongs+=("$sym.strong")
    archive_of[$sym.strong]=$f
  fi
done
: >"$work/twice"
if [ -s "$work/own_strong" ] && [ ${#strongs[@]} -gt 0 ]; then
  # grep's lines: "<list>:<name>"
  grep -HFx -f "$work/own_strong" "${strongs[@]}" | while IFS= read -r line; do
    echo "${line#*.strong:} ${archive_of[${line%%.strong:*}.strong]}"
  done >"$work/twice" || true
fi
# The open names that some library defines.
if [ -s "$work/open" ]; then
  grep -hFx -f "$work/open" "${defs[@]}" | sort -u >"$work/found" || true
else
  : >"$work/found"
fi

# Names the linker itself defines.
linker_names='^(__start_|__stop_|_GLOBAL_OFFSET_TABLE_$|__dso_handle$|__ehdr_start$|__executable_start$|_end$|_edata$|__bss_start$|_DYNAMIC$|__init_array_|__fini_array_|__preinit_array_|__TMC_END__$|__data_start$|data_start$|_fini$|_init$|_start$|__GNU_EH_FRAME_HDR$)'
comm -23 "$work/open" "$work/found" | grep -Ev "$linker_names" >"$work/missing" || true

status=0
if [ -s "$work/missing" ]; then
  echo "link check of $what: it uses symbols that neither it nor what it declares (DEPENDS, NEIGHBOURS) defines:" >&2
  while IFS= read -r s; do
    users=$(nm -A -g -P "${objects[@]}" 2>/dev/null | awk -v s="$s" '$2 == s && $3 == "U" { sub(/:$/, "", $1); print $1 }' | sort -u | tr '\n' ' ')
    echo "  $(echo "$s" | c++filt)  (needed by ${users% })" >&2
  done <"$work/missing"
  status=1
fi
if [ -s "$work/twice" ]; then
  echo "link check of $what: a declared library defines again what it defines:" >&2
  while read -r s f; do echo "  $(echo "$s" | c++filt)  (also in $f)" >&2; done <"$work/twice"
  status=1
fi
[ "$status" -eq 0 ] || exit 1
echo "link check of $what passed: ${#objects[@]} objects against ${#files[@]} libraries" >"$out"
