# Shared by the fuzz runners: checks for clang with libFuzzer (exits 77, the
# skip code, when missing) and builds a target with ASan and UBSan.
# Source it with $src and $work set.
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

launcher=$(command -v ccache || true)

# fuzz_build <output> <source>...: paths relative to $src. Sources compile in
# a few at a time (and through ccache when present): one clang run over all of them
# takes minutes on a busy machine.
fuzz_build() {
  out=$1
  shift
  mkdir -p "$work/obj"
  objects=""
  pids=""
  running=0
  for f in "$@"; do
    obj="$work/obj/$(echo "$f" | tr / _).o"
    objects="$objects $obj"
    # The function check is off: clang 14 cannot emit it for coroutines
    # ("Cannot represent a difference across sections").
    # shellcheck disable=SC2086
    $launcher "$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
      -fno-sanitize=function -DBOOST_ASIO_HAS_CO_AWAIT -DBOOST_ASIO_NO_DEPRECATED -I"$src/src" -I"$src/tests" \
      -c "$src/$f" -o "$obj" &
    pids="$pids $!"
    running=$((running + 1))
    if [ "$running" -ge "${FUZZ_JOBS:-4}" ]; then
      for pid in $pids; do wait "$pid"; done
      pids=""
      running=0
    fi
  done
  for pid in $pids; do wait "$pid"; done
  # shellcheck disable=SC2086
  "$cxx" -fsanitize=fuzzer,address,undefined $objects $sodium_flags -o "$out"
}

# fuzz_run <target> <seconds>: every fuzz run has the same limits.
fuzz_run() {
  exec "$1" -max_total_time="$2" -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 "$work/corpus"
}
