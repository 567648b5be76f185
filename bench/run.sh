#!/usr/bin/env bash
# Configures a Release build with the benchmark, builds it, and runs it twice: on all cores,
# then on one thread, and then the editor's commands the same two ways. Each figure is the
# median of three repetitions (five runs for the editor). Extra arguments go to
# tarvio_bench and win over these (e.g. --benchmark_filter=blur --benchmark_repetitions=1).
# The full output of each run is kept beside the build as bench-all.txt, bench-one.txt,
# editor-all.txt and editor-one.txt.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-bench}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVIO_BUILD_BENCH=ON \
    -DTARVIO_BUILD_TESTS=OFF
cmake --build "$build" -j"$(nproc)" --target tarvio_bench tarvio_editor_bench tarvio_format_bench \
    tarvio_colour_bench tarvio_fit_bench

echo "Tarvio $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '(no git)')"
flags=(--benchmark_repetitions=3 --benchmark_report_aggregates_only=true)
"$build/bench/tarvio_bench" --threads=all "${flags[@]}" "$@" | tee "$build/bench-all.txt"
"$build/bench/tarvio_bench" --threads=1 "${flags[@]}" "$@" | tee "$build/bench-one.txt"
# The editor's commands on the real window; the extra arguments above are not for it.
"$build/bench/tarvio_editor_bench" --threads=all | tee "$build/editor-all.txt"
"$build/bench/tarvio_editor_bench" --threads=1 | tee "$build/editor-one.txt"
# HEIC, AVIF and JPEG XL beside the bare libheif and libjxl calls, on all cores.
"$build/bench/tarvio_format_bench" | tee "$build/formats.txt"
# A CMYK JPEG through its profile beside cv::imread, on all cores.
"$build/bench/tarvio_colour_bench" | tee "$build/colour.txt"
# A save fitted under a file size, on all cores.
"$build/bench/tarvio_fit_bench" | tee "$build/fit.txt"
