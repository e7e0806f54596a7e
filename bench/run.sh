#!/usr/bin/env bash
# The benchmark: tolvek against the least work any cutter must do, and against ImageMagick.
#   bench/run.sh            all workloads, 3 interleaved repetitions (about 30 minutes);
#                           writes docs/bench.md, docs/bench-chart.json and docs/bench.png
#   bench/run.sh --smoke    the smallest workload once, with the byte-for-byte check (a few
#                           seconds once built); exits non-zero when a tile differs
#   bench/run.sh --reps N --only small,mid --tools floor,native,wine,wine-floor
#                           a partial run: its table and chart go to build/bench/partial/
#   bench/run.sh --png      the PNG workloads (bench/png_bench.py): PNG sources cut into PNG tiles
#                           against ImageMagick and libvips (vips dzsave); writes docs/bench-png.md,
#                           a partial one (--only, --tools, --reps) build/bench/partial/bench-png.md;
#                           --png --smoke for the smallest (the smoke runs it)
#   bench/run.sh --jpeg     the JPEG workloads (bench/jpeg_bench.py): a 6000 × 4000 4:2:0 JPEG cut into
#                           256 × 256 (lossless) and 250 × 250 (re-encoded) JPEG tiles against
#                           ImageMagick and libvips; writes docs/bench-jpeg.md, a partial one
#                           build/bench/partial/bench-jpeg.md; --jpeg --smoke for the smallest
#   bench/run.sh --convert  the conversion workloads (bench/convert_bench.py): an 8000 × 6000 photo-like BMP
#                           into 256 × 256 PNG tiles (TYPE=2) and a PNG into JPEG tiles (TYPE=3, QUAL=90)
#                           against ImageMagick and libvips; writes docs/bench-convert.md, a partial one
#                           build/bench/partial/bench-convert.md; --convert --smoke for the two small ones
#   bench/run.sh --preview  the preview of a load (bench/preview_bench.py): a 6000 × 4000 JPEG, an
#                           8000 × 6000 PNG and BMP reduced to fit 480 × 360, natively and under Wine;
#                           writes docs/bench-preview.md; --preview --smoke for 1000 × 800 ones natively
#   bench/run.sh --folders  the new-folder case at scale under Wine (5,000 to 40,000 tiles, about
#                           15 minutes); writes docs/bench-folders.md, which docs/bench.md includes
#
# On each generated workload (a BMP with a 40-byte header and pseudo-random pixels) it runs:
#   floor        bench/floor.cpp: maps the source, copies each tile's rows into one buffer and
#                writes each tile file with one write(); its tiles are the reference
#   native       bench/native_driver.cpp: the real split worker (StartSplitWorker) on the native
#                platform layer with a native window, built in Release without sanitizers
#   wine         a copy of tolvek.exe with a tolvek.ini beside it, in batch mode through the
#                quoted launcher, timed as a whole process; the tile files exist (empty) before
#                the run, because Wine reads the whole folder for every new file name
#   wine-new     the same into a new folder, where the tiles are few enough for that
#   wine-floor   bench/wine_floor.cpp under the same Wine, prefix and launcher: the least a Win32
#                cutter does there, the source opened without sharing and closed for every
#                tile, a row of tiles' band read with one ReadFile at the row's first tile,
#                each tile file written with one WriteFile; tile names present as for wine
#   wine-floor-view  the same with one view of the whole source for the run instead
#   wine-floor-window  as wine-floor, cutting on a second thread while the first shows one plain
#                window: the least that a cutter which shows a window pays under Wine
#   imagemagick  convert SRC -crop WxH +repage BMP3:out_%d.bmp, with a policy that lets it
#                take the memory it needs
# and measures with bench/measure.cpp (wall time, CPU time of every process of the run, peak
# resident memory); every tolvek and Wine floor run's tiles are compared with the floor's byte for
# byte.
# Outputs go to a folder under $TOLVEK_BENCH_DIR or /tmp (a real disk; never tmpfs) and each is
# deleted right after its check.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh >/dev/null

build="$root/build/bench"
windows_build="${TOLVEK_WINDOWS_BUILD:-$root/build/windows}"
bench_targets=(bench_make_bmp bench_floor bench_native_driver bench_measure bench_preview)

# Release, without sanitizers, and only what the benchmark needs.
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVEK_SANITIZE=OFF -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" --target "${bench_targets[@]}" >/dev/null
if [[ ! -f "$windows_build/CMakeCache.txt" ]]; then
  cmake --preset windows >/dev/null
fi
cmake --build "$windows_build" --target tolvek quoted_launcher bench_wine_floor bench_preview >/dev/null

# A Wine prefix of the benchmark's own: the program's single-instance lock never meets a test's.
export WINEPREFIX="${TOLVEK_BENCH_WINEPREFIX:-$build/wineprefix}"
# Debian's Python, which has the packages that scripts/install-deps.sh installs (matplotlib for
# the chart), also where another python3 comes first on the PATH.
python=/usr/bin/python3
[[ -x "$python" ]] || python=python3
# --png, --jpeg, --convert: the PNG, JPEG or conversion workloads (bench/FORMAT_bench.py) instead;
# a plain --smoke runs the PNG smoke after its own (below).
for workloads in png jpeg convert preview; do
  if [[ " $* " == *" --$workloads "* ]]; then
    arguments=()
    for argument in "$@"; do [[ $argument == "--$workloads" ]] || arguments+=("$argument"); done
    exec scripts/wine-env.sh "$python" "bench/${workloads}_bench.py" --build "$build" \
      --windows-build "$windows_build" "${arguments[@]}"
  fi
done
scripts/wine-env.sh "$python" bench/bench.py --build "$build" --windows-build "$windows_build" "$@"
if [[ " $* " == *" --smoke "* ]]; then
  scripts/wine-env.sh "$python" bench/png_bench.py --build "$build" --windows-build "$windows_build" --smoke
fi
