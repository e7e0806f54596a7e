#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, AddressSanitizer, UBSan) in build/fuzz, replays every
# kept regression input, then fuzzes each harness for a bounded time from a temporary copy of
# its seed corpus (the committed corpus is never written to).
#
#   fuzz/run.sh --smoke                 5 seconds per harness (the test command runs this)
#   fuzz/run.sh --seconds N             N seconds per harness
#   fuzz/run.sh --seconds N fuzz_tile_cut ...   only the harnesses named
#
# An input that fails is kept in build/fuzz/artifacts/<harness>/ and the run exits non-zero;
# once the fault is fixed, copy the input to fuzz/regressions/<harness>/ so that every later run
# replays it. Logs go to build/fuzz/logs/.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/fuzz"
seconds=5
harnesses=()
all_harnesses=(fuzz_bitmap_load fuzz_tile_cut fuzz_bmp_reader fuzz_png_run fuzz_png_reader fuzz_jpeg_run fuzz_jpeg_reader fuzz_jpeg_preview fuzz_png_preview fuzz_bmp_preview fuzz_batch_list fuzz_settings_reader fuzz_numeric_field)

usage() {
    sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
    exit "${1:-0}"
}

while [ $# -gt 0 ]; do
    case "$1" in
        --smoke) seconds=5 ;;
        --seconds)
            [ $# -ge 2 ] || usage 2
            seconds="$2"
            shift
            ;;
        --seconds=*) seconds="${1#--seconds=}" ;;
        -h | --help) usage 0 ;;
        fuzz_*) harnesses+=("$1") ;;
        *)
            echo "run.sh: unknown argument: $1" >&2
            usage 2
            ;;
    esac
    shift
done
case "$seconds" in
    '' | *[!0-9]*) echo "run.sh: --seconds needs a whole number" >&2; exit 2 ;;
esac
[ ${#harnesses[@]} -gt 0 ] || harnesses=("${all_harnesses[@]}")

for tool in clang clang++ cmake ninja; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "run.sh: $tool is missing (apt-get install clang libclang-rt-14-dev cmake ninja-build)" >&2
        exit 2
    fi
done

# libFuzzer's runtime is only recommended by clang's packages, so it may be missing.
runtime="$(clang -print-resource-dir)/lib/linux/libclang_rt.fuzzer-x86_64.a"
if [ ! -f "$runtime" ]; then
    echo "run.sh: libFuzzer's runtime $runtime is missing (apt-get install libclang-rt-14-dev)" >&2
    exit 2
fi

echo "== fuzz build (clang, libFuzzer, AddressSanitizer, UBSan): $build"
mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOLVEK_FUZZ=ON -DBUILD_TESTING=OFF >"$build/configure.log" 2>&1 || {
    cat "$build/configure.log" >&2
    exit 1
}
cmake --build "$build" --target tolvek_fuzzers

# Every process makes its own folder under TMPDIR; this run's TMPDIR goes away at the end. A
# memory-backed one when there is one: the settings harness syncs every write.
scratch_base=/tmp
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch_base=/dev/shm; fi
scratch="$(mktemp -d "$scratch_base/tolvek-fuzz-run.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

mkdir -p "$build/logs"
passed=0
failed=0
for harness in "${harnesses[@]}"; do
    program="$build/fuzz/$harness"
    if [ ! -x "$program" ]; then
        echo "run.sh: no harness $harness" >&2
        failed=$((failed + 1))
        continue
    fi
    artifacts="$build/artifacts/$harness"
    mkdir -p "$artifacts"
    log="$build/logs/$harness.log"
    : >"$log"
    ok=1

    # The kept regressions, each run once.
    regressions=()
    if [ -d "$root/fuzz/regressions/$harness" ]; then
        while IFS= read -r -d '' file; do regressions+=("$file"); done \
            < <(find "$root/fuzz/regressions/$harness" -type f ! -name '*.md' -print0 | sort -z)
    fi
    if [ ${#regressions[@]} -gt 0 ]; then
        if ! "$program" -rss_limit_mb=2048 -timeout=5 -artifact_prefix="$artifacts/" "${regressions[@]}" \
            >>"$log" 2>&1; then
            echo "$harness: a regression input fails again"
            ok=0
        fi
    fi

    # Bounded fuzzing from a working copy of the seeds.
    work="$scratch/corpus-$harness"
    mkdir -p "$work"
    if [ -d "$root/fuzz/corpus/$harness" ]; then cp -R "$root/fuzz/corpus/$harness/." "$work/"; fi
    if [ "$ok" = 1 ]; then
        if ! "$program" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=5 -print_final_stats=1 \
            -artifact_prefix="$artifacts/" "$work" >>"$log" 2>&1; then
            echo "$harness: fuzzing found a fault; the input is in $artifacts/"
            ok=0
        fi
    fi

    if [ "$ok" = 1 ]; then
        runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
        echo "$harness: ${#regressions[@]} regression inputs replayed, ${runs:-0} inputs run in ${seconds} s, no fault"
        passed=$((passed + 1))
    else
        echo "---- last lines of $log"
        tail -n 40 "$log"
        failed=$((failed + 1))
    fi
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
