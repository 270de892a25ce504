#!/usr/bin/env bash
# The check of the USB exchange lock's exclusion from outside. Each run of
# usb_lock_probe has a /dev/shm of its own (root), so the host's
# "OrvaneMutex" is never touched. BUILD is a build folder with the target
# usb_lock_probe built (a Release build, see README.md).
#
#   bench/usb_lock/usb_lock_probe.sh BUILD            the whole check (about
#       9 min): a semaphore-only loop of 13 s holds (30 s); a SCHED_FIFO
#       semaphore-only loop beside a plain one, 5 s holds (60 s); loops of
#       5 s and of 2 s holds (20 s each); two semaphore-only programs handing
#       the semaphore on, 1 s holds (40 s); a program of the library killed in
#       an exchange; a semaphore-only holder killed (60 s, then the file
#       removed); both lock files removed during a 10 s exchange (and once
#       more with its holder killed after); and a loop against a build without
#       the lock, which must show overlaps
#   bench/usb_lock/usb_lock_probe.sh BUILD ARGS...    one run of the
#       deliverable (usb_lock_probe's arguments after LIBRARY)
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD [ARGS...]}" && pwd)
shift
# The stand-in transport is the armwire_usb.so the loader finds first.
export LD_LIBRARY_PATH=$build/out/usb-lock-probe/wire
probe=$build/out/usb_lock_probe
deliverable=$build/out/armctl_usb.so
without_lock=$build/out/usb-lock-probe/without-lock/armctl_usb.so

if [ $# -gt 0 ]; then
  exec "$probe" "$deliverable" "$@"
fi

failed=0
run() {
  echo "== usb_lock_probe $*"
  "$probe" "$deliverable" "$@" || { echo "FAILED: $*"; failed=1; }
}
run loop 30 13000
run loop 60 5000 realtime
run loop 20 5000
run loop 20 2000
run turns 40 1000
run killed-ours
run killed-semaphore-only 60
run removed both
run removed both killed
echo "== without the lock (the count must fail): loop 5 2000"
if "$probe" "$without_lock" loop 5 2000; then
  echo "the build without the lock showed no overlap: the measure measures nothing" >&2
  failed=1
fi
exit $failed
