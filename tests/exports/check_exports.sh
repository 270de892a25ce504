#!/usr/bin/env bash
# Compares the defined dynamic symbols of each library with its golden list
# (the union of every *.txt in the given folder, one name per line, # comments).
#   check_exports.sh <library> <folder> [<library> <folder> ...]
set -euo pipefail
status=0
while [ $# -ge 2 ]; do
  lib=$1 dir=$2
  shift 2
  want=$(cat "$dir"/*.txt 2>/dev/null | sed -e 's/#.*//' -e 's/[[:space:]]*$//' | grep -v '^$' | sort -u)
  have=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbVvRr]$/ {print $3}' \
         | grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' | sort -u)
  if [ "$want" != "$have" ]; then
    echo "export list of $(basename "$lib") differs from the golden list (< golden, > library):"
    diff <(echo "$want") <(echo "$have") || true
    status=1
  else
    echo "$(basename "$lib"): $(echo "$have" | wc -l) exports match"
  fi
done
if [ $# -ne 0 ]; then
  echo "usage: $0 <library> <folder> [<library> <folder> ...]" >&2
  exit 2
fi
exit $status
