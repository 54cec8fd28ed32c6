# Shared by the fuzz runners: checks for clang with libFuzzer (exits 77, the
# skip code, when missing) and builds a fuzz target with the project's own
# CMake in a clang build beside the work folder, shared by the runners.
# Source it with $src and $work set.
cxx=${CLANGXX:-clang++}
cc=${CLANGCC:-clang}
command -v "$cxx" >/dev/null 2>&1 || { echo "clang++ not found: skipping"; exit 77; }
command -v "$cc" >/dev/null 2>&1 || { echo "clang not found: skipping"; exit 77; }
mkdir -p "$work/corpus"
probe="$work/probe.cpp"
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe"
if ! "$cxx" -fsanitize=fuzzer "$probe" -o "$work/probe" >/dev/null 2>&1; then
  echo "libFuzzer runtime not available: skipping"
  exit 77
fi

cmake=${CMAKE_COMMAND:-cmake}
build=$(dirname "$work")/clang
launcher=$(command -v ccache || true)

# fuzz_build <target>: configures the clang build and builds <target> in it,
# one runner at a time.
fuzz_build() {
  (
    flock 9
    "$cmake" -S "$src" -B "$build" -DLM_FUZZ=ON -DLM_SANITIZE=OFF -DLM_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher"} \
      >"$build.configure.log" || { cat "$build.configure.log"; exit 1; }
    "$cmake" --build "$build" --target "$1" -j "${FUZZ_JOBS:-4}"
  ) 9>"$build.lock"
}

# fuzz_run <target> <seconds>: every fuzz run has the same limits.
fuzz_run() {
  exec "$build/tests/fuzz/$1" -max_total_time="$2" -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 "$work/corpus"
}
