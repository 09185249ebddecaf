#!/usr/bin/env bash
# Runs every libFuzzer target of the sanitizer build for a bounded time, each
# on a copy of its committed seed corpus (fuzz/<area>/corpus is never written
# to), and fails on any crash, leak, timeout or out-of-memory report.
#
#   FUZZ_SECONDS   time per target (default 60); libFuzzer runs every seed of
#                  the corpus first, so even a short run replays them all
#   FUZZ_BUILD     the sanitizer build (default build/sanitize, made by
#                  `cmake --preset sanitize && cmake --build --preset sanitize`)
#   FUZZ_JOBS      targets run at once (default: the number of CPUs); each
#                  target still gets its FUZZ_SECONDS, and the reports are
#                  printed in the targets' order
#
# Per target, fuzz/<area>/*.dict is passed as the dictionary and the lines of
# fuzz/<area>/libfuzzer.options (without # comments) as extra flags. The
# inputs of a failure are kept in $FUZZ_BUILD/fuzz-findings/<target>/.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD:-build/sanitize}
findings="$build/fuzz-findings"

mapfile -t targets < <(find "$build/fuzz" -type f -name '*_fuzzer' -perm -u+x 2>/dev/null | sort)
if ((${#targets[@]} == 0)); then
  echo "fuzz: no fuzz targets in $build/fuzz; build the sanitize preset first" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/patcher-fuzz.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# fuzz_target BINARY: one target's run; its report goes to $work/NAME/report,
# its exit status to $work/NAME/status.
fuzz_target() {
  local binary=$1
  local name area dir
  name=$(basename "$binary")
  area=$(basename "$(dirname "$binary")")
  dir="$work/$name"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  if [[ -d "fuzz/$area/corpus" ]]; then
    cp -R "fuzz/$area/corpus/." "$dir/corpus/"
  fi

  local flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
               -artifact_prefix="$dir/artifacts/")
  local dict line
  for dict in "fuzz/$area"/*.dict; do
    [[ -f "$dict" ]] && flags+=(-dict="$dict")
  done
  if [[ -f "fuzz/$area/libfuzzer.options" ]]; then
    while read -r line; do
      [[ -z "$line" || "$line" == \#* ]] || flags+=("$line")
    done <"fuzz/$area/libfuzzer.options"
  fi

  {
    echo "=== $name: ${seconds}s on a copy of fuzz/$area/corpus ($(ls "$dir/corpus" | wc -l) seeds)"
    local start=$SECONDS status=0
    "$binary" "${flags[@]}" "$dir/corpus" >"$dir/log" 2>&1 || status=$?
    local elapsed=$((SECONDS - start)) runs
    grep -E '^#[0-9]+[[:space:]]+DONE' "$dir/log" | tail -n 1
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
    echo "$name: ${runs:-?} executions in ${elapsed}s, exit status $status"
    if ((status != 0)); then
      grep -E 'ERROR|SUMMARY|Test unit written|pipeline_fuzzer:|==[0-9]+==' "$dir/log" | head -n 20
      mkdir -p "$findings/$name"
      cp "$dir/log" "$findings/$name/log"
      cp -R "$dir/artifacts/." "$findings/$name/" 2>/dev/null
      echo "$name: log and failing inputs kept in $findings/$name/"
    fi
    echo "$status" >"$dir/status"
  } >"$dir/report"
}

jobs=${FUZZ_JOBS:-$(nproc)}
running=0
for binary in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n
    running=$((running - 1))
  fi
  fuzz_target "$binary" &
  running=$((running + 1))
done
wait

failed=()
for binary in "${targets[@]}"; do
  name=$(basename "$binary")
  cat "$work/$name/report"
  [[ $(cat "$work/$name/status" 2>/dev/null) == 0 ]] || failed+=("$name")
done

if ((${#failed[@]})); then
  echo "fuzz: FAILED: ${failed[*]}"
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets ran clean"
