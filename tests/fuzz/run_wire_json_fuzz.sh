#!/bin/sh
# Builds the JSON reader's fuzz target from the project's CMake targets with
# clang (libFuzzer, ASan, UBSan) and runs it for a bounded time. Exits 77 (skipped) when clang or libFuzzer is missing.
# Usage: run_wire_json_fuzz.sh <source dir> <work dir> [seconds]
set -eu
src=$1
work=$2
seconds=${3:-25}
. "$src/tests/fuzz/fuzz_common.sh"
fuzz_build wire_json_fuzz
# Seeds: one of each accepted form.
printf '{"type":"move","x":1,"y":2}' >"$work/corpus/move"
printf '["key",13,true,false]' >"$work/corpus/key"
printf '{"type":"text","text":"a\\u00e9\\ud83d\\ude00"}' >"$work/corpus/text"
printf '{"mac":"AAAA","t":"confirmar","x":[[{"a":null}]]}' >"$work/corpus/confirm"
printf '{"ecdh":"E","pake":"P","public_key":"K","session_id":"S","signature":"G","started_at_ms":12,"t":"iniciar"}' \
  >"$work/corpus/initiate"
printf '{"seed":[1,2,3],"id":"1","code":"c","internet":true}' >"$work/corpus/resume"
fuzz_run wire_json_fuzz "$seconds"
