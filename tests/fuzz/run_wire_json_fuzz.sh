#!/bin/sh
# Builds the JSON reader's fuzz target with clang (libFuzzer, ASan, UBSan) and
# runs it for a bounded time. Exits 77 (skipped) when clang or libFuzzer is missing.
# Usage: run_wire_json_fuzz.sh <source dir> <work dir> [seconds]
set -eu
src=$1
work=$2
seconds=${3:-25}
cxx=${CLANGXX:-clang++}
command -v "$cxx" >/dev/null 2>&1 || { echo "clang++ not found: skipping"; exit 77; }
mkdir -p "$work/corpus"
probe="$work/probe.cpp"
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe"
if ! "$cxx" -fsanitize=fuzzer "$probe" -o "$work/probe" >/dev/null 2>&1; then
  echo "libFuzzer runtime not available: skipping"
  exit 77
fi
sodium_flags=$(pkg-config --cflags --libs libsodium 2>/dev/null || echo -lsodium)
"$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src/src" \
  "$src/tests/fuzz/wire_json_fuzz.cpp" \
  "$src/src/wire/base64.cpp" "$src/src/wire/json_errors.cpp" "$src/src/wire/json_reader.cpp" \
  "$src/src/wire/json_decode.cpp" "$src/src/wire/handshake_messages.cpp" "$src/src/wire/desktop_input.cpp" \
  "$src/src/wire/host_records.cpp" "$src/src/core/error.cpp" "$src/src/core/core_error.cpp" "$src/src/core/utf8.cpp" \
  $sodium_flags -o "$work/wire_json_fuzz"
# Seeds: one of each accepted form.
printf '{"type":"move","x":1,"y":2}' >"$work/corpus/move"
printf '["key",13,true,false]' >"$work/corpus/key"
printf '{"type":"text","text":"a\\u00e9\\ud83d\\ude00"}' >"$work/corpus/text"
printf '{"mac":"AAAA","t":"confirmar","x":[[{"a":null}]]}' >"$work/corpus/confirm"
printf '{"ecdh":"E","pake":"P","public_key":"K","session_id":"S","signature":"G","started_at_ms":12,"t":"iniciar"}' \
  >"$work/corpus/initiate"
printf '{"seed":[1,2,3],"id":"1","code":"c","internet":true}' >"$work/corpus/resume"
exec "$work/wire_json_fuzz" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 \
  "$work/corpus"
