#!/usr/bin/env bash
# Every public header compiles on its own in C++11, 14 and 17 with strict
# warnings, seeing nothing but the installed folder layout (<dir>/armctl/), so
# no internal header is reachable. Also: system headers that define PAGE_SIZE
# may come first, and the two entry headers refuse to share a source file.
#   compile_alone.sh <c++ compiler> <folder of the public headers>
set -euo pipefail
cxx=$1 src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/armctl"
cp "$src"/*.h "$tmp/armctl/"
flags=(-fsyntax-only -Werror -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
       -Wold-style-cast -Wcast-qual -Wundef -Wnon-virtual-dtor -Wredundant-decls -I"$tmp" -x c++ -)
failed=0
# The compilations run four at a time (each alone takes a while, and the
# suite would otherwise wait for this test); failures are reported after.
n=0
try() {  # label, source text, compiler flags...
  local label=$1 text=$2; shift 2
  n=$((n + 1))
  (
    if ! printf '%s\n' "$text" | "$cxx" "$@" "${flags[@]}" 2>"$tmp/err.$n"; then
      { echo "FAIL: $label"; cat "$tmp/err.$n"; } >"$tmp/fail.$n"
    fi
  ) &
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n || true; done
}
for header in "$tmp"/armctl/*.h; do
  name=armctl/$(basename "$header")
  for std in 11 14 17; do
    try "$name alone, C++$std" "#include <$name>" -std=c++$std
  done
done
for entry in armctl_net armctl_usb; do
  for std in 11 17; do
    try "$entry.h after system headers, C++$std" "#include <sys/user.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>
#include <climits>
#include <cstdio>
#include <armctl/$entry.h>
unsigned short pageBytes() { return ARMCTL_PAGE_SIZE; }" -std=c++$std
    try "$entry.h before system headers, C++$std" "#include <armctl/$entry.h>
#include <sys/user.h>
unsigned short pageBytes() { return ARMCTL_PAGE_SIZE; }" -std=c++$std
  done
done
# The entry header picks the spelling; the application defines nothing.
try "armctl_net.h spells Ethernet_" "#include <armctl/armctl_net.h>
int f(AngularPosition& p) { return Ethernet_GetAngularPosition(p) + Ethernet::Custom_GetActuatorsPosition(nullptr); }
unsigned short g() { return PAGE_SIZE; }" -std=c++11
try "armctl_usb.h spells plain names" "#include <armctl/armctl_usb.h>
int f(AngularPosition& p) { return GetAngularPosition(p) + Custom_GetActuatorsPosition(nullptr); }" -std=c++11
wait
for f in "$tmp"/fail.*; do
  [ -e "$f" ] || continue
  cat "$f"; failed=1
done
if printf '#include <armctl/armctl_net.h>\n#include <armctl/armctl_usb.h>\n' | "$cxx" -std=c++17 "${flags[@]}" 2>/dev/null; then
  echo "FAIL: armctl_net.h and armctl_usb.h together should not compile"; failed=1
fi
[ "$failed" -eq 0 ] && echo "$(ls "$tmp"/armctl/*.h | wc -l) public headers compile alone"
exit "$failed"
