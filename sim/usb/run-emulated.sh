#!/bin/sh
# Launcher of the emulated-USB test binaries (ctest's emulator for them):
# umockdev-wrapper preloads libumockdev-preload.so.0, which then stands ahead
# of the AddressSanitizer runtime; tell the sanitizer that this is intended.
ASAN_OPTIONS="verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export ASAN_OPTIONS
exec umockdev-wrapper "$@"
