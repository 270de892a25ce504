#!/usr/bin/env bash
# Compares the defined dynamic symbols of a library with its golden list
# (the union of every *.txt in the given folder, one name per line, # comments).
set -euo pipefail
lib=$1 dir=$2
want=$(cat "$dir"/*.txt 2>/dev/null | sed -e 's/#.*//' -e 's/[[:space:]]*$//' | grep -v '^$' | sort -u)
have=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbVvRr]$/ {print $3}' \
       | grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' | sort -u)
if [ "$want" != "$have" ]; then
  echo "export list of $(basename "$lib") differs from the golden list (< golden, > library):"
  diff <(echo "$want") <(echo "$have") || true
  exit 1
fi
echo "$(basename "$lib"): $(echo "$have" | wc -l) exports match"
