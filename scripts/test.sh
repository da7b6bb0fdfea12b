#!/usr/bin/env bash
# Builds and runs every test twice: an optimised build, then one under
# AddressSanitizer and UndefinedBehaviorSanitizer; then the tests that need
# no display once more under ThreadSanitizer; then a short fuzzing run when
# clang's fuzzer runtime is present.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSKORVANE_SANITIZE=ON -DSKORVANE_BENCH=OFF
cmake --build build-asan -j "$jobs"
# Each sanitizer ends a process with a status of its own, which no test
# expects, so that a report is never taken for a program's own failure.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:exitcode=88"
export ASAN_OPTIONS="detect_leaks=1:exitcode=86"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=87"
ctest --test-dir build-asan --output-on-failure -j "$jobs"
unset LSAN_OPTIONS ASAN_OPTIONS UBSAN_OPTIONS

# The parts that spread work over threads and need no display (the FITS
# module, the graphics half, the tool) under ThreadSanitizer.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKORVANE_TSAN=ON -DSKORVANE_VIEWER=OFF \
  -DSKORVANE_BENCH=OFF
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1:exitcode=89" ctest --test-dir build-tsan --output-on-failure -j "$jobs"

if [ -e /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a ]; then
  cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSKORVANE_FUZZ=ON -DSKORVANE_VIEWER=OFF -DSKORVANE_TESTS=ON -DSKORVANE_BENCH=OFF
  cmake --build build-fuzz -j "$jobs" --target fits_fuzz huffman_fuzz tool_fuzz
  # Absolute paths: the target works inside a directory of its own.
  corpus=$(mktemp -d)
  build-fuzz/tests/fuzz/fits_fuzz -max_total_time=60 -rss_limit_mb=2048 \
    "$corpus" "$PWD/tests/fuzz/seeds" "$PWD/tests/fuzz/corpus" "$PWD/tests/fuzz/regressions"
  rm -rf "$corpus"
  # The deflate block: random bytes through it and back through inflate.
  corpus=$(mktemp -d)
  build-fuzz/tests/fuzz/huffman_fuzz -max_total_time=60 -rss_limit_mb=2048 \
    "$corpus" "$PWD/tests/fuzz/huffman_seeds"
  rm -rf "$corpus"
  # The tool's thumbnail and render paths: an input that takes more than
  # ten seconds or 1 GiB fails, its work and memory following the bytes it
  # holds. Seeded with the shared corpus beside the checkout, when there.
  corpus=$(mktemp -d)
  shared=()
  [ -d "$PWD/../shared/fuzz-corpus" ] && shared=("$PWD/../shared/fuzz-corpus")
  build-fuzz/tests/fuzz/tool_fuzz -max_total_time=60 -timeout=10 -rss_limit_mb=1024 -close_fd_mask=2 \
    "$corpus" "$PWD/tests/fuzz/seeds" "$PWD/tests/fuzz/regressions" "${shared[@]}"
  rm -rf "$corpus"
fi
