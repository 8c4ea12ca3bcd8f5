#!/usr/bin/env bash
# Checks that the project's libraries form no loop through the libraries each
# names as DEPENDS or NEIGHBOURS (zem_library). Reads the graph CMake writes at
# configure time (build/<preset>/library_graph.txt: a library, then the
# libraries it links), prints every loop it finds, one line each, and exits 1;
# prints nothing and exits 0 when there is none. There is no allow-list: a loop
# is mended by moving code down the ladder or by a registration hook
# (docs/architecture.md, "Adding a modifier type, a native table, a subsystem").
set -euo pipefail
graph=${1:?usage: check-library-loops.sh <library_graph.txt>}
[[ -r $graph ]] || { echo "check-library-loops: cannot read $graph" >&2; exit 2; }

awk '
  {
    if (NF == 0) next
    lib = $1; known[lib] = 1
    for (i = 2; i <= NF; ++i) { edges[lib] = edges[lib] " " $i; known[$i] = 1 }
  }
  # Depth-first search; a library met again while on the path closes a loop.
  function visit(lib,   n, deps, i, dep, j, loop) {
    state[lib] = 1
    path[++depth] = lib
    n = split(edges[lib], deps, " ")
    for (i = 1; i <= n; ++i) {
      dep = deps[i]
      if (state[dep] == 1) {
        loop = dep
        for (j = depth; j >= 1 && path[j] != dep; --j) loop = path[j] " -> " loop
        print "loop: " dep " -> " loop
        bad = 1
      } else if (state[dep] == 0) {
        visit(dep)
      }
    }
    --depth
    state[lib] = 2
  }
  END {
    for (lib in known) state[lib] = 0
    for (lib in known) if (state[lib] == 0) visit(lib)
    exit bad ? 1 : 0
  }' "$graph"
