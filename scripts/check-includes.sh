#!/usr/bin/env bash
# Checks that every project include in src/ points down the ladder of
# scripts/ladder.txt (or across a group of one line). Prints each include that
# does not and exits 1; prints nothing and exits 0 when all are in order.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
ladder=${1:-$top/scripts/ladder.txt}
cd "$top"

find src -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print0 |
  xargs -0 grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' |
  awk -v ladder="$ladder" '
    BEGIN {
      level = 0
      while ((getline line < ladder) > 0) {
        sub(/#.*/, "", line)
        n = split(line, names, /[[:space:]]+/)
        any = 0
        for (i = 1; i <= n; ++i) if (names[i] != "") { rank[names[i]] = level; any = 1 }
        if (any) ++level
      }
      if (level == 0) { print "check-includes: no folders in " ladder > "/dev/stderr"; exit 2 }
    }
    # The folder a path (below src/) belongs to: its longest leading run of
    # directories named in the ladder.
    function folder_of(path,   parts, n, i, prefix, found) {
      n = split(path, parts, "/")
      prefix = ""; found = ""
      for (i = 1; i < n; ++i) {
        prefix = (prefix == "" ? parts[i] : prefix "/" parts[i])
        if (prefix in rank) found = prefix
      }
      return found
    }
    {
      file = $0; sub(/:.*/, "", file)
      line = $0; sub(/^[^:]*:/, "", line); lineno = line; sub(/:.*/, "", lineno)
      target = line; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
      from = folder_of(substr(file, 5))
      if (from == "") { unknown[file] = 1; next }
      if (index(target, "/") == 0) next  # a file beside the includer
      to = folder_of(target)
      if (to == "") {
        # Not a src/ folder of the ladder: a system or library header written
        # with quotes is fine, a src/ folder missing from the ladder is not.
        split(target, t, "/")
        if (system("test -d src/" t[1]) == 0) {
          printf "%s:%s: includes \"%s\", whose folder is not in the ladder\n", file, lineno, target; bad = 1
        }
        next
      }
      if (to == from || rank[to] <= rank[from]) next
      printf "%s:%s: %s includes \"%s\" of %s, which lies above it\n", file, lineno, from, target, to; bad = 1
    }
    END {
      for (f in unknown) { printf "%s: its folder is not in the ladder\n", f; bad = 1 }
      exit bad ? 1 : 0
    }'
