#!/usr/bin/env bash
# The whole test run: set-up, then the native release, sanitizer and Windows
# builds with all their tests (ctest runs two at a time), then the release
# archives, then every fuzz target: its seed corpus replayed and a short
# timed run.
#
#   scripts/test.sh [--fuzz-seconds N]   N seconds of fuzzing per target
#                                        (default 15; 60 or more for a real hunt)
#   scripts/test.sh --quick              the edit loop: the release build and
#                                        its tests only
set -uo pipefail
cd "$(dirname "$0")/.."

usage="usage: scripts/test.sh [--quick] [--fuzz-seconds N]"
fuzz_seconds=15
quick=0
while (($#)); do
  case $1 in
    --fuzz-seconds) fuzz_seconds=${2:?--fuzz-seconds needs a number}; shift 2 ;;
    --quick) quick=1; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done

# children_cpu: seconds of CPU (user + system) used so far by the commands
# this script has waited for (cutime + cstime of /proc/PID/stat, in ticks).
children_cpu() {
  local stat fields
  read -r stat </proc/$$/stat
  read -ra fields <<<"${stat##*) }"
  echo $(((fields[13] + fields[14]) / $(getconf CLK_TCK)))
}
phase_start=$SECONDS
phase_cpu=$(children_cpu)
phase_done() {
  local cpu
  cpu=$(children_cpu)
  echo "=== $1 took $((SECONDS - phase_start)) s (CPU $((cpu - phase_cpu)) s)"
  phase_start=$SECONDS
  phase_cpu=$cpu
}

presets=(release sanitize windows)
setup_options=()
if ((quick)); then
  presets=(release)
  setup_options=(--linux-only)
fi
scripts/setup.sh "${setup_options[@]}" || exit 1
phase_done "setup"
export WINEDEBUG=-all

failed=()

for preset in "${presets[@]}"; do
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

if ((!quick)); then
  echo "=== release archives (two releases from fresh clones of HEAD, then players' runs)"
  # The players' runs take their disc from the release build's fixture tool.
  fixture_tool=()
  [[ -x build/release/tools/make_fixture ]] && fixture_tool=(MAKE_FIXTURE=build/release/tools/make_fixture)
  env "${fixture_tool[@]}" tests/release/run.sh || failed+=("release")
  phase_done "release archives"

  echo "=== fuzz targets"
  FUZZ_SECONDS=$fuzz_seconds scripts/fuzz.sh || failed+=("fuzz")
  phase_done "fuzz"
fi

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All builds and tests passed in $SECONDS s."
