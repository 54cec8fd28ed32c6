#!/bin/sh
# Builds the peer-input fuzz target (relay handshake line, sealed frames, the
# host's input path) from the project's CMake targets with clang (libFuzzer,
# ASan, UBSan) and runs it for a bounded time. Exits 77 (skipped) when clang or libFuzzer is missing.
# Usage: run_peer_input_fuzz.sh <source dir> <work dir> [seconds]
set -eu
src=$1
work=$2
seconds=${3:-25}
. "$src/tests/fuzz/fuzz_common.sh"
fuzz_build peer_input_fuzz
# Seeds: the first byte picks the part (0 relay line, 1 sealed frames, 2 host input).
printf '\000lm-relay/1 kestro-v1-1 extra\r\nafter' >"$work/corpus/line"
printf '\001\007\000\003abc\001\004abcd\002\000\000\003\001\000\000' >"$work/corpus/frames"
# Host input: key down, button down, a text, then end of stream without Close.
printf '\002\000\003\001\101\000\000\001\001\000\001\000\004\003ab\000' >"$work/corpus/input"
printf '\002\002\016\000{"type":"close"}\000' >"$work/corpus/close"
fuzz_run peer_input_fuzz "$seconds"
