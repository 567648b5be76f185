#!/usr/bin/env bash
# Configures a Release build with the benchmark, builds it, and runs it twice: on all cores,
# then on one thread. Extra arguments go to tarvio_bench (e.g. --benchmark_filter=blur).
# The full output of each run is kept beside the build as bench-all.txt and bench-one.txt.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-bench}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVIO_BUILD_BENCH=ON \
    -DTARVIO_BUILD_TESTS=OFF
cmake --build "$build" -j"$(nproc)" --target tarvio_bench

"$build/bench/tarvio_bench" --threads=all "$@" | tee "$build/bench-all.txt"
"$build/bench/tarvio_bench" --threads=1 "$@" | tee "$build/bench-one.txt"
