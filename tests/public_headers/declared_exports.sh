#!/usr/bin/env bash
# The functions an entry header declares are exactly the library's exports:
# every declaration is referenced from a generated source file, and the
# symbols that file needs (mangled as the compiler sees them) must equal the
# golden export list; the file must then link against the library.
#   declared_exports.sh <c++ compiler> <folder of the public headers> <entry header> <golden folder> <library>
set -euo pipefail
cxx=$1 src=$2 entry=$3 golden=$4 lib=$5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/armctl"
cp "$src"/*.h "$tmp/armctl/"

# Every exported declaration carries ARMCTL_EXPORT; after preprocessing the
# function name is the last identifier before the first parenthesis.
printf '#include <armctl/%s>\n' "$entry" | "$cxx" -std=c++17 -E -P -I"$tmp" -x c++ - | tr '\n' ' ' > "$tmp/pre.ii"
marks=$(grep -o 'visibility("default")))' "$tmp/pre.ii" | wc -l)
grep -o 'visibility("default")))[^(;{]*(' "$tmp/pre.ii" \
  | sed -E 's/^visibility\("default"\)\)\)(.*[^A-Za-z0-9_])?([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*\($/\2/' > "$tmp/names"
if [ "$(wc -l < "$tmp/names")" -ne "$marks" ]; then
  echo "could not read every exported declaration of $entry"; exit 1
fi

{
  printf '#include <armctl/%s>\nnamespace Ethernet {}\nusing namespace Ethernet;\ntypedef void (*AnyFunction)();\n' "$entry"
  printf 'AnyFunction volatile declared[] = {\n'
  sed 's/.*/  reinterpret_cast<AnyFunction>(\&&),/' "$tmp/names"
  printf '};\nint main() { return declared[0] == nullptr; }\n'
} > "$tmp/use.cpp"
"$cxx" -std=c++17 -I"$tmp" -c "$tmp/use.cpp" -o "$tmp/use.o"

want=$(cat "$golden"/*.txt | sed -e 's/#.*//' -e 's/[[:space:]]*$//' | grep -v '^$' | sort -u)
have=$(nm -u "$tmp/use.o" | awk '{print $2}' | sort -u)
if [ "$want" != "$have" ]; then
  echo "$entry declares other functions than $(basename "$lib") exports (< exported, > declared):"
  diff <(echo "$want") <(echo "$have") || true
  exit 1
fi
"$cxx" "$tmp/use.o" "$lib" -o "$tmp/use" 2>"$tmp/link.log" || { cat "$tmp/link.log"; exit 1; }
echo "$entry: $(echo "$have" | wc -l) declarations, each exported by $(basename "$lib"), and every export declared"
