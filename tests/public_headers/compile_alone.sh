#!/usr/bin/env bash
# Every public header compiles on its own with strict warnings, seeing
# nothing but the installed folder layout (<dir>/armctl/), so no internal
# header is reachable; and the headers compile in C++11, 14 and 17. Also:
# system headers that define PAGE_SIZE may come first, and the two entry
# headers refuse to share a source file. One part per run, so the suite
# spreads the parts over its processes:
#   compile_alone.sh <c++ compiler> <folder of the public headers> <alone|standards|entry>
#     alone      every header alone (C++11, the oldest standard: whether a
#                header brings what it uses does not depend on the standard)
#     standards  every header, under each entry header, in C++14 and 17
#     entry      the entry headers beside system headers, their spelling,
#                the two refused together, and each refused from C
set -euo pipefail
cxx=$1 src=$2 part=$3
case $part in
  alone | standards | entry) ;;
  *) echo "unknown part: $part" >&2; exit 2 ;;
esac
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
report() {  # what passed, when nothing failed
  wait
  for f in "$tmp"/fail.*; do
    [ -e "$f" ] || continue
    cat "$f"; failed=1
  done
  [ "$failed" -eq 0 ] && echo "$1"
  exit "$failed"
}
headers=$(cd "$tmp" && ls armctl/*.h)
case $part in
  alone)
    for name in $headers; do
      try "$name alone" "#include <$name>" -std=c++11
    done
    report "$(echo "$headers" | wc -w) public headers compile alone" ;;
  standards)
    for entry in armctl_net armctl_usb; do
      other=armctl_usb; [ "$entry" = armctl_usb ] && other=armctl_net
      text=$(for name in $headers; do [ "$name" = "armctl/$other.h" ] || echo "#include <$name>"; done)
      for std in 14 17; do
        try "every header with $entry.h, C++$std" "$text" -std=c++$std
      done
    done
    report "the public headers compile in C++14 and 17" ;;
esac
# Each entry header after and before system headers that define PAGE_SIZE
# (whichever comes first, no redefinition); the entry header picks the
# spelling, the application defines nothing.
try "armctl_net.h after system headers, spelling Ethernet_" "#include <sys/user.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>
#include <climits>
#include <cstdio>
#include <armctl/armctl_net.h>
unsigned short pageBytes() { return ARMCTL_PAGE_SIZE; }
int f(AngularPosition& p) { return Ethernet_GetAngularPosition(p) + Ethernet::Custom_GetActuatorsPosition(nullptr); }" -std=c++11
try "armctl_net.h before system headers" "#include <armctl/armctl_net.h>
unsigned short g() { return PAGE_SIZE; }
#include <sys/user.h>
unsigned short pageBytes() { return ARMCTL_PAGE_SIZE; }" -std=c++11
try "armctl_usb.h after system headers, plain spelling" "#include <sys/user.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>
#include <climits>
#include <cstdio>
#include <armctl/armctl_usb.h>
unsigned short pageBytes() { return ARMCTL_PAGE_SIZE; }
int f(AngularPosition& p) { return GetAngularPosition(p) + Custom_GetActuatorsPosition(nullptr); }" -std=c++11
try "armctl_usb.h before system headers" "#include <armctl/armctl_usb.h>
#include <sys/user.h>
unsigned short pageBytes() { return ARMCTL_PAGE_SIZE; }" -std=c++11
# From C, each entry header says that it is C++ (not "vector: No such file").
for entry in armctl_net armctl_usb; do
  if printf '#include <armctl/%s.h>\n' "$entry" | "$cxx" -fsyntax-only -I"$tmp" -x c - 2>"$tmp/c.err" ||
     ! grep -q "$entry.h is a C++ header" "$tmp/c.err"; then
    echo "FAIL: $entry.h included from C should stop with its own message:"; cat "$tmp/c.err"; failed=1
  fi
done
if printf '#include <armctl/armctl_net.h>\n#include <armctl/armctl_usb.h>\n' | "$cxx" -std=c++17 "${flags[@]}" 2>/dev/null; then
  echo "FAIL: armctl_net.h and armctl_usb.h together should not compile"; failed=1
fi
report "the entry headers compile beside system headers, each with its own spelling"
