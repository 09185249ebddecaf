#!/usr/bin/env bash
# The whole test run: set-up, then the native release, sanitizer and Windows
# builds with all their tests (ctest runs two at a time), then every fuzz
# target: its seed corpus replayed and a short timed run. The release
# archives are built and checked beside all that, from the end of the release
# build on, at the lowest CPU priority: they take the CPU time the other
# phases leave idle (Wine's tests mostly wait), and their time is printed when
# they end.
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

# children_cpu [PID]: seconds of CPU (user + system) used so far by the
# commands that the shell PID (default: this script) has waited for
# (cutime + cstime of /proc/PID/stat, in ticks).
children_cpu() {
  local stat fields
  read -r stat </proc/"${1:-$$}"/stat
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

# The release archives, in the background at nice 19; their output goes to
# a log that is printed, with their time, once they end.
release_log=$(mktemp "${TMPDIR:-/tmp}/patcher-test-release.XXXXXX") || exit 1
trap 'rm -f "$release_log"' EXIT
release_pid=
start_release_archives() {
  # The players' runs take their disc from the release build's fixture tool.
  local fixture_tool=()
  [[ -x build/release/tools/make_fixture ]] && fixture_tool=(MAKE_FIXTURE=build/release/tools/make_fixture)
  (
    self=$BASHPID
    start=$SECONDS
    status=0
    nice -n 19 env "${fixture_tool[@]}" tests/release/run.sh >"$release_log" 2>&1 || status=$?
    echo "=== release archives took $((SECONDS - start)) s (CPU $(children_cpu "$self") s), beside the other phases"
    exit "$status"
  ) >>"$release_log" 2>&1 &
  release_pid=$!
  echo "=== release archives (two releases from fresh clones of HEAD, then players' runs): started beside the other phases"
}

for preset in "${presets[@]}"; do
  echo "=== $preset: configure and build"
  if ! cmake --preset "$preset" >/dev/null || ! cmake --build --preset "$preset"; then
    failed+=("$preset (build)")
    continue
  fi
  phase_done "$preset build"
  ((quick)) || [[ $preset != release ]] || start_release_archives
  echo "=== $preset: tests"
  ctest --preset "$preset" || failed+=("$preset (tests)")
  phase_done "$preset tests"
done

if ((!quick)); then
  echo "=== fuzz targets"
  FUZZ_SECONDS=$fuzz_seconds scripts/fuzz.sh || failed+=("fuzz")
  phase_done "fuzz"

  # Without a release build, the release archives start only now.
  [[ -n $release_pid ]] || start_release_archives
  wait "$release_pid" || failed+=("release")
  cat "$release_log"
  echo "=== the release archives ended $((SECONDS - phase_start)) s after the fuzz targets"
fi

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All builds and tests passed in $SECONDS s."
