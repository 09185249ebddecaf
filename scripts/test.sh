#!/usr/bin/env bash
# The whole test run: set-up, then the native release, sanitizer and Windows
# builds with all their tests (ctest runs two at a time), then every fuzz
# target: its seed corpus replayed and a short timed run.
#
#   scripts/test.sh [--fuzz-seconds N]   N seconds of fuzzing per target
#                                        (default 15; 60 or more for a real hunt)
set -uo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds=15
while (($#)); do
  case $1 in
    --fuzz-seconds) fuzz_seconds=${2:?--fuzz-seconds needs a number}; shift 2 ;;
    *) echo "usage: scripts/test.sh [--fuzz-seconds N]" >&2; exit 2 ;;
  esac
done

phase_start=$SECONDS
phase_done() { echo "=== $1 took $((SECONDS - phase_start)) s"; phase_start=$SECONDS; }

scripts/setup.sh || exit 1
phase_done "setup"
export WINEDEBUG=-all

failed=()

for preset in release sanitize windows; do
  echo "=== $preset: configure and build"
  if ! cmake --preset "$preset" >/dev/null || ! cmake --build --preset "$preset"; then
    failed+=("$preset (build)")
    continue
  fi
  phase_done "$preset build"
  echo "=== $preset: tests"
  ctest --preset "$preset" || failed+=("$preset (tests)")
  phase_done "$preset tests"
done

echo "=== release archives (two releases from fresh clones of HEAD, then players' runs)"
tests/release/run.sh || failed+=("release")
phase_done "release archives"

echo "=== fuzz targets"
FUZZ_SECONDS=$fuzz_seconds scripts/fuzz.sh || failed+=("fuzz")
phase_done "fuzz"

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All builds and tests passed in $SECONDS s."
