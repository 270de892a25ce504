#!/usr/bin/env bash
# A command-line program given arguments it must refuse:
#   refuses.sh <exit code> <extended regex> <program> [arguments...]
# Passes when the program stops within 10 s with that exit code and its output
# (stdout and stderr together) matches the expression. A program that takes
# the arguments and goes on running fails on the time-out, not ctest's.
set -euo pipefail
expected=$1 pattern=$2
shift 2
rc=0
output=$(timeout 10 "$@" 2>&1 </dev/null) || rc=$?
echo "$output"
if [ "$rc" = 124 ]; then
  echo "FAIL: still running after 10 s (expected exit code $expected)"
  exit 1
fi
[ "$rc" = "$expected" ] || { echo "FAIL: exit code $rc, expected $expected"; exit 1; }
[[ $output =~ $pattern ]] || { echo "FAIL: the output does not match: $pattern"; exit 1; }
