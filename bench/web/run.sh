#!/usr/bin/env bash
# The page against the Linux program on the full-size disc of
# bench/full_disc (its data in BENCH_DIR, made once by bench_disc): the
# cue/bin run's wall time and the renderer's peak memory in headless
# Chromium, against `patcher` in the same run, and the CHD output's time,
# against `patcher -format chd`: each in a page without cross-origin
# isolation (the program of one thread) and in an isolated one (the program
# with threads). Warm caches; BENCH_REPS rounds (default 3), the three
# alternating in each.
#
# usage: bench/web/run.sh      (BENCH_DIR as for bench/full_disc/run.sh)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=${BENCH_DIR:-/tmp/patcher-bench}
cd "$repo"
[[ -f build/bench/build.ninja ]] || cmake --preset bench >/dev/null
cmake --build --preset bench -j 2 --target patcher bench_disc >/dev/null
cmake --preset web >/dev/null
cmake --build --preset web -j 4 >/dev/null
patcher=$repo/build/bench/patcher/patcher
data=$work/data
if [[ ! -f $data/complete ]]; then
  rm -rf "$data"
  echo "making the benchmark data in $data (a few minutes, once)"
  "$repo/build/bench/tools/bench_disc" "$data"
  touch "$data/complete"
fi
disc=$data/disc
patch=$data/bench.imgpatch

native() {   # native FORMAT: wall seconds of the program on the disc folder
  local out
  out=$(mktemp -d)
  sync
  local start end
  start=$(date +%s.%N)
  "$patcher" -patch "$patch" -out "$out/o" -format "$1" "$disc" </dev/null >/dev/null
  end=$(date +%s.%N)
  rm -rf "$out"
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}
page() {   # page FORMAT ISOLATED: the page's figures as JSON
  sync
  node bench/web/page_bench.js build/web/site "$disc" "$patch" "$1" "$2"
}

reps=${BENCH_REPS:-3}
native cue >/dev/null   # warm caches
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for format in cue chd; do
  for ((i = 0; i < reps; ++i)); do
    echo "$format: patcher $(native "$format") s"
    echo "$format: page, not isolated $(page "$format" 0)"
    echo "$format: page, cross-origin isolated $(page "$format" 1)"
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
