#!/usr/bin/env bash
# The whole test run: set-up, then the native release, sanitizer and Windows
# builds with all their tests, then a bounded run of every fuzz target.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh || exit 1
export WINEDEBUG=-all

failed=()
for preset in release sanitize windows; do
  echo "=== $preset: configure and build"
  if ! cmake --preset "$preset" >/dev/null || ! cmake --build --preset "$preset"; then
    failed+=("$preset (build)")
    continue
  fi
  echo "=== $preset: tests"
  ctest --preset "$preset" || failed+=("$preset (tests)")
done

echo "=== release archives (two releases from fresh clones of HEAD, then players' runs)"
tests/release/run.sh || failed+=("release")

if [[ -x scripts/fuzz.sh ]]; then
  echo "=== fuzz targets"
  scripts/fuzz.sh || failed+=("fuzz")
fi

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All builds and tests passed."
