#!/usr/bin/env bash
# The whole test run: set-up, then the native release, Windows and sanitizer
# builds with all their tests (ctest runs two at a time), the web page's
# build and its tests in headless Chromium, then every fuzz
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

# took NAME [NOTE]: ends the current phase of this shell (the script, or a
# job's subshell) with the line "=== NAME took W s (CPU C s)NOTE" and begins
# the next one. Its CPU time is that of the commands the shell has waited for
# meanwhile (cutime + cstime of /proc/PID/stat, in ticks).
# took --begin: begins this shell's first phase.
# took --leave-out: leaves the CPU time waited for so far out of the current
# phase (a job's, which the job's own line gave).
took() {
  local stat fields cpu
  read -r stat </proc/"$BASHPID"/stat
  read -ra fields <<<"${stat##*) }"
  cpu=$(((fields[13] + fields[14]) / $(getconf CLK_TCK)))
  case $1 in
    --begin) took_start=$SECONDS ;;
    --leave-out) ;;
    *)
      echo "=== $1 took $((SECONDS - took_start)) s (CPU $((cpu - took_cpu)) s)${2:-}"
      took_start=$SECONDS
      ;;
  esac
  took_cpu=$cpu
}
took --begin

failed=()

# setup [OPTION]: the packages, the toolchains and the third-party cache.
setup() {
  scripts/setup.sh "$@" || return 1
  took "setup"
  export WINEDEBUG=-all
}
# build PRESET: configures and builds it; fails (listed in `failed`) when
# either does.
build() {
  echo "=== $1: configure and build"
  if ! cmake --preset "$1" >/dev/null || ! cmake --build --preset "$1"; then
    failed+=("$1 (build)")
    return 1
  fi
  took "$1 build"
}
# run_tests PRESET: its ctest.
run_tests() {
  echo "=== $1: tests"
  ctest --preset "$1" || failed+=("$1 (tests)")
  took "$1 tests"
}
# web_tests: the web page built and driven in headless Chromium (tests/web/run.sh).
web_tests() {
  echo "=== web page: build and tests"
  tests/web/run.sh || failed+=("web page")
  took "web page"
}
fuzz() {
  echo "=== fuzz targets"
  FUZZ_SECONDS=$fuzz_seconds scripts/fuzz.sh || failed+=("fuzz")
  took "fuzz"
}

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
    took --begin
    status=0
    "$@" || status=$?
    took "$name" ", beside the other phases"
    exit "$status"
  ) >"${job_log[$name]}" 2>&1 &
  job_pid[$name]=$!
  echo "=== $name: started beside the other phases"
}
# finish_job NAME PHASE: the phase PHASE, waiting for the job (if it was
# started) and printing its output.
finish_job() {
  local name=$1
  if [[ -n ${job_pid[$name]:-} ]]; then
    wait "${job_pid[$name]}" || failed+=("$name")
    cat "${job_log[$name]}"
    took --leave-out
  fi
  took "$2"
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

# The run's phases, in order; a preset whose build fails has no tests.
if ((quick)); then
  setup --linux-only || exit 1
  build release && run_tests release
else
  setup || exit 1
  build release && { start_job "$release_job" release_archives; run_tests release; }
  build windows && start_job "windows tests" ctest --preset windows
  build sanitize && run_tests sanitize
  finish_job "windows tests" "waiting for the windows tests"
  web_tests
  fuzz
  # Without a release build, the release archives start only now.
  [[ -n ${job_pid[$release_job]:-} ]] || start_job "$release_job" release_archives
  finish_job "$release_job" "waiting for the release archives"
fi

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All builds and tests passed in $SECONDS s."
