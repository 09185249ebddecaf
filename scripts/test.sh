#!/usr/bin/env bash
# The whole test run: set-up, then the native release, Windows and sanitizer
# builds with all their tests (ctest runs two at a time), then every fuzz
# target: its seed corpus replayed and a short timed run. Two jobs run beside
# the phases: the release archives, at the lowest CPU priority from the end
# of the release build on, and the Windows tests, which mostly wait on Wine,
# beside the sanitizer build. Each job's output and time are printed when it
# has ended; "waiting for" lines give the time the run spent waiting for it.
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

presets=(release windows sanitize)
setup_options=()
if ((quick)); then
  presets=(release)
  setup_options=(--linux-only)
fi
scripts/setup.sh "${setup_options[@]}" || exit 1
phase_done "setup"
export WINEDEBUG=-all

failed=()

# Jobs beside the phases: each one's output goes to a log of its own, printed
# with the job's time once it has been waited for.
declare -A job_pid job_log
trap 'rm -f "${job_log[@]}"' EXIT
# start_job NAME COMMAND...: runs COMMAND in the background.
start_job() {
  local name=$1
  shift
  job_log[$name]=$(mktemp "${TMPDIR:-/tmp}/patcher-test-job.XXXXXX") || exit 1
  (
    self=$BASHPID
    start=$SECONDS
    status=0
    "$@" || status=$?
    echo "=== $name took $((SECONDS - start)) s (CPU $(children_cpu "$self") s), beside the other phases"
    exit "$status"
  ) >"${job_log[$name]}" 2>&1 &
  job_pid[$name]=$!
  echo "=== $name: started beside the other phases"
}
# finish_job NAME: waits for the job and prints its output.
finish_job() {
  local name=$1
  [[ -n ${job_pid[$name]:-} ]] || return 0
  wait "${job_pid[$name]}" || failed+=("$name")
  cat "${job_log[$name]}"
  phase_cpu=$(children_cpu)  # the job's own line gave its CPU time
}

# The release archives run at the lowest CPU priority from the end of the
# release build on (the players' runs take their disc from its fixture
# tool), so that they use only the CPU time the phases leave idle. The Windows
# tests, which mostly wait on Wine, run beside the sanitizer build.
release_job="release archives (two releases from fresh clones of HEAD, then players' runs)"
release_archives() {
  local fixture_tool=()
  [[ -x build/release/tools/make_fixture ]] && fixture_tool=(MAKE_FIXTURE=build/release/tools/make_fixture)
  nice -n 19 env "${fixture_tool[@]}" tests/release/run.sh
}
for preset in "${presets[@]}"; do
  echo "=== $preset: configure and build"
  if ! cmake --preset "$preset" >/dev/null || ! cmake --build --preset "$preset"; then
    failed+=("$preset (build)")
    continue
  fi
  phase_done "$preset build"
  if ((!quick)) && [[ $preset == release ]]; then
    start_job "$release_job" release_archives
  fi
  if ((!quick)) && [[ $preset == windows ]]; then
    start_job "windows tests" ctest --preset windows
    continue
  fi
  echo "=== $preset: tests"
  ctest --preset "$preset" || failed+=("$preset (tests)")
  phase_done "$preset tests"
done

if ((!quick)); then
  finish_job "windows tests"
  phase_done "waiting for the windows tests"

  echo "=== fuzz targets"
  FUZZ_SECONDS=$fuzz_seconds scripts/fuzz.sh || failed+=("fuzz")
  phase_done "fuzz"

  # Without a release build, the release archives start only now.
  [[ -n ${job_pid[$release_job]:-} ]] || start_job "$release_job" release_archives
  finish_job "$release_job"
  phase_done "waiting for the release archives"
fi

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All builds and tests passed in $SECONDS s."
