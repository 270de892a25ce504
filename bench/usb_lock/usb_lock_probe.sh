#!/usr/bin/env bash
# The check of the USB exchange lock's exclusion from outside. Each run of
# usb_lock_probe has a /dev/shm of its own (root), so the host's
# "OrvaneMutex" is never touched. BUILD is a build folder with the target
# usb_lock_probe built (a Release build, see README.md).
#
#   bench/usb_lock/usb_lock_probe.sh BUILD            six runs of 20 s beside a
#       semaphore-only loop (three of 5 s exchanges, three of 2 s), the kill
#       of a semaphore-only holder, and the same loop against a build
#       without the lock, which must show overlaps
#   bench/usb_lock/usb_lock_probe.sh BUILD ARGS...    one run of the
#       deliverable: beside-a-loop SECONDS HOLD_MS | killed HOLD_MS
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
for hold in 5000 5000 5000 2000 2000 2000; do
  "$probe" "$deliverable" beside-a-loop 20 "$hold" || failed=1
done
"$probe" "$deliverable" killed 5000 || failed=1
echo "without the lock (the count must fail):"
if "$probe" "$without_lock" beside-a-loop 5 2000; then
  echo "the build without the lock showed no overlap: the measure measures nothing" >&2
  failed=1
fi
exit $failed
