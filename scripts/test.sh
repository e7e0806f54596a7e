#!/usr/bin/env bash
# Installs what is missing, builds the native build (AddressSanitizer and UBSan, then
# ThreadSanitizer) and the Windows build and runs every test of them, then the fuzzing and
# benchmark smokes. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

echo "== native build (AddressSanitizer, UBSan)"
cmake --preset native >/dev/null
cmake --build --preset native
ctest --preset native

echo "== native build with ThreadSanitizer (the unit tests: split worker, batch sequencer)"
cmake --preset native-tsan >/dev/null
cmake --build --preset native-tsan
ctest --preset native-tsan

echo "== Windows build (MinGW-w64, tests under Wine)"
cmake --preset windows >/dev/null
cmake --build --preset windows
ctest --preset windows

echo "== fuzzing smoke (libFuzzer, a few seconds per harness, and the kept regressions)"
fuzz/run.sh --smoke

echo "== benchmark smoke (the smallest workload once, every tile compared with the floor's)"
bench/run.sh --smoke
bench/run.sh --jpeg --smoke
bench/run.sh --convert --smoke
bench/run.sh --preview --smoke
