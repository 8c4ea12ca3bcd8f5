#!/usr/bin/env bash
# Fails when an executable under the given build folder is position-independent.
set -euo pipefail
dir=${1:?build folder}
found=0 bad=0
while IFS= read -r -d '' f; do
  desc=$(file -b "$f")
  case "$desc" in
    ELF*executable*)
      found=$((found + 1))
      if [[ "$desc" == *"pie executable"* ]]; then
        echo "position-independent: $f"
        bad=1
      fi
      ;;
    ELF*shared\ object*)
      # Older versions of file call a position-independent executable a shared object.
      if [[ "$desc" == *interpreter* ]]; then
        echo "position-independent: $f"
        bad=1
      fi
      ;;
  esac
done < <(find "$dir" -type f -perm -u+x -not -path '*/CMakeFiles/*' -print0)
echo "checked $found executables"
[ "$found" -gt 0 ] && [ "$bad" -eq 0 ]
