#!/usr/bin/env bash
# Times a batch, all in one run: COUNT (100) JPEGs of 4000 x 3000 on tmpfs, each given Auto
# Levels, Scale to 50 % and Sharpen (100 %, radius 2) and saved as JPEG quality 90, by
#   tarvio --apply      one process; it takes one picture per core itself;
#   mogrify             one process per file, one thread each, run by xargs -P (cores) at once;
#   the vips commands   the same, one shell function per file of vips calls.
# Then tarvio again held to 1, 4 and all cores (taskset). Output in build-bench/batch.txt.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-bench}"
count="${COUNT:-100}"
cores="$(nproc)"
for tool in mogrify vips taskset; do
    command -v "$tool" >/dev/null || { echo "batch.sh needs $tool (see bench/README.md)" >&2; exit 2; }
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVIO_BUILD_BENCH=ON \
    -DTARVIO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-6}" --target tarvio tarvio_batch_bench >/dev/null

base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base="${TMPDIR:-/tmp}"
work="$(mktemp -d "$base/tarvio-batch-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
"$build/bench/tarvio_batch_bench" pictures "$work/in" "$count"
"$build/bench/tarvio_batch_bench" recipe "$work/recipe.json"
tarvio="$build/app/tarvio"

# Seconds since the epoch, to the millisecond.
now() { date +%s%3N; }

# Runs "$@" with a fresh output folder $work/out; prints the wall time in seconds.
timed() {
    rm -rf "$work/out" && mkdir "$work/out"
    local start end
    start=$(now)
    "$@"
    end=$(now)
    local written
    written=$(find "$work/out" -type f -name '*.jpg' | wc -l)
    [ "$written" -eq "$count" ] || echo "  ($written of $count files written)" >&2
    awk -v ms=$((end - start)) 'BEGIN { printf "%.2f", ms / 1000 }'
}

magick_one() {
    MAGICK_THREAD_LIMIT=1 mogrify -path "$2" -channel RGB -contrast-stretch 0.1%x0.1% +channel \
        -filter Box -resize 50% -unsharp 0x2+1+0 -quality 90 "$1"
}

# vips has no auto levels of its own: each band's 0.1 % and 99.9 % points, then one linear map,
# as the in-process bench does it.
vips_one() {
    local in="$1" out="$2/$(basename "$1")" t
    t="$(mktemp -d "$3/v-XXXXXX")"
    export VIPS_CONCURRENCY=1
    vips copy "$in" "$t/a.v"
    local scale="" offset="" b lo hi
    for b in 0 1 2; do
        vips extract_band "$t/a.v" "$t/b.v" "$b"
        lo=$(vips percent "$t/b.v" 0.1)
        hi=$(vips percent "$t/b.v" 99.9)
        scale="$scale $(awk -v l="$lo" -v h="$hi" 'BEGIN { print (h > l ? 255 / (h - l) : 1) }')"
        offset="$offset $(awk -v l="$lo" -v h="$hi" 'BEGIN { print (h > l ? -l * 255 / (h - l) : 0) }')"
    done
    # The arrays keep their leading blank: a first value of "-18" would be taken for an option.
    vips linear "$t/a.v" "$t/l.v" "$scale" "$offset" --uchar
    vips shrink "$t/l.v" "$t/r.v" 2 2
    vips sharpen "$t/r.v" "$out[Q=90]" --sigma 2
    rm -rf "$t"
}
export -f magick_one vips_one

tarvio_run() {
    taskset -c "$1" "$tarvio" --apply "$work/recipe.json" --output "$work/out" --format jpg \
        --quality 90 "$work"/in/*.jpg 2>"$work/tarvio.log" || { tail -3 "$work/tarvio.log" >&2; }
}
peers_run() {
    find "$work/in" -name '*.jpg' -print0 | sort -z |
        xargs -0 -P "$cores" -I{} bash -c "$1"' "$@"' _ {} "$work/out" "$work"
}

rate() { awk -v n="$count" -v s="$1" 'BEGIN { printf "%.2f", n / s }'; }

{
    echo "Tarvio $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '(no git)'), $cores cores, $count JPEGs of 4000 x 3000"
    echo "$(mogrify -version | head -1)"
    echo "$(vips --version)"
    echo
    printf '%-34s %10s %10s\n' "job (all cores)" "seconds" "files/s"
    t=$(timed tarvio_run "0-$((cores - 1))")
    printf '%-34s %10s %10s\n' "tarvio --apply" "$t" "$(rate "$t")"
    t=$(timed peers_run magick_one)
    printf '%-34s %10s %10s\n' "mogrify, xargs -P $cores" "$t" "$(rate "$t")"
    t=$(timed peers_run vips_one)
    printf '%-34s %10s %10s\n' "vips commands, xargs -P $cores" "$t" "$(rate "$t")"
    echo
    printf '%-34s %10s %10s\n' "tarvio --apply held to" "seconds" "files/s"
    for n in 1 4 "$cores"; do
        t=$(timed tarvio_run "0-$((n - 1))")
        printf '%-34s %10s %10s\n' "$n cores" "$t" "$(rate "$t")"
    done
} | tee "$build/batch.txt"
