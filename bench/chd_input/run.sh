#!/usr/bin/env bash
# A run from a CHD dump against what a player would otherwise do first:
#
#   patcher -patch P -out O -format cue FOLDER_WITH_THE_CHD
#   against  chdman extractcd of the CHD, then the split run on its tracks
#
# on the full-size benchmark disc and on one whose user data compresses to
# about half, as a real game's does (LZMA hunks then dominate a CHD's
# decoding). Target: the CHD run in at most 0.9 times the pair's wall time.
# Wall, user and system CPU time and peak RSS of each command, medians.
#
# Usage: bench/chd_input/run.sh
#   BENCH_DIR   work folder, outside the repository (default /tmp/patcher-bench)
#   BENCH_DATA  which discs: "data" (bench/full_disc's, made there first),
#               "compressible" (made here once, in BENCH_DIR/compressible, by
#               bench_disc --compressible and chdman createcd; many minutes),
#               or "both" (default)
#   BENCH_REPS  timed repetitions (default 3)
#
# The data folders are only read; outputs go to BENCH_DIR/chd_input. Every
# repetition runs the three commands one after another with warm caches (one
# untimed round first) and `sync` before each.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
work=${BENCH_DIR:-/tmp/patcher-bench}
reps=${BENCH_REPS:-3}
which_data=${BENCH_DATA:-both}
case $work/ in
  "$repo"/*) echo "run.sh: BENCH_DIR must lie outside the repository" >&2; exit 2 ;;
esac
case $which_data in
  data) sets=(data) ;; compressible) sets=(compressible) ;; both) sets=(data compressible) ;;
  *) echo "run.sh: BENCH_DATA is data, compressible or both" >&2; exit 2 ;;
esac
for tool in /usr/bin/time cmake chdman; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done

cd "$repo"
[[ -f build/bench/build.ninja ]] || cmake --preset bench >/dev/null
cmake --build --preset bench -j 2 --target patcher bench_disc >/dev/null
patcher=$repo/build/bench/patcher/patcher

# The compressible disc, its merged image and its CHD, made once.
# A folder made by hand the same way (no "complete" mark) is taken as it is.
make_compressible() {
  local dir=$work/compressible
  [[ -f $dir/complete || (-f $dir/chd/disc.chd && -f $dir/expected_Track1.bin) ]] && return
  echo "making the compressible disc and its CHD in $dir (many minutes, once)"
  rm -rf "$dir"
  "$repo/build/bench/tools/bench_disc" --compressible "$dir"
  mkdir -p "$dir/merged" "$dir/chd"
  cat "$dir/disc/Track 1.bin" "$dir/disc/Track 2.bin" >"$dir/merged/disc.bin"
  # Track 2 begins with its 150-frame pregap right after Track 1's frames.
  local frames
  frames=$(($(stat -c %s "$dir/disc/Track 1.bin") / 2352))
  msf() { printf '%02d:%02d:%02d' $(($1 / 4500)) $(($1 / 75 % 60)) $(($1 % 75)); }
  printf 'FILE "disc.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 %s\n    INDEX 01 %s\n' \
    "$(msf "$frames")" "$(msf $((frames + 150)))" >"$dir/merged/disc.cue"
  chdman createcd -i "$dir/merged/disc.cue" -o "$dir/chd/disc.chd" >/dev/null 2>&1
  touch "$dir/complete"
}

out=$work/chd_input
declare -A wall user sys rss
measure() {  # measure KEY COMMAND...: one timed run
  local key=$1
  shift
  rm -rf "$out" && mkdir -p "$out" && sync
  /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$@" >/dev/null 2>&1 </dev/null
  read -r seconds u s kib <"$work/time.txt"
  wall[$key]+="$seconds " user[$key]+="$u " sys[$key]+="$s " rss[$key]+="$kib "
}
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# shellcheck disable=SC2016  # expanded by the inner bash, from its arguments
extract='chdman extractcd -f -i "$1" -o "$2/extract.cue" -ob "$2/extract.bin"'
# shellcheck disable=SC2016  # expanded by the inner bash, from its arguments
split='"$1" -track1 "$2" -track2 "$3" -patch "$4" -out "$5"'

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for set in "${sets[@]}"; do
  data=$work/$set
  if [[ $set == compressible ]]; then
    make_compressible
  elif [[ ! -f $data/layouts-complete ]]; then
    echo "run.sh: no benchmark CHD in $data (run bench/full_disc/run.sh first)" >&2
    exit 2
  fi
  patch=$data/bench.imgpatch
  # The warm-up round, with the CHD run's result checked. The split run reads
  # the disc's own tracks, the same bytes that extractcd writes.
  rm -rf "$out" && mkdir -p "$out"
  "$patcher" -patch "$patch" -out "$out/chd" -format cue "$data/chd" >/dev/null </dev/null
  cmp "$out/chd/Track1.bin" "$data/expected_Track1.bin"
  for ((r = 1; r <= reps; ++r)); do
    measure "$set chd" "$patcher" -patch "$patch" -out "$out/chd" -format cue "$data/chd"
    measure "$set extract" bash -c "$extract" extract "$data/chd/disc.chd" "$out"
    measure "$set split" "$patcher" -track1 "$data/disc/Track 1.bin" -track2 "$data/disc/Track 2.bin" \
      -patch "$patch" -out "$out/split"
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
rm -rf "$out"

echo
echo "A run from a CHD against chdman extractcd, then the split run; $reps timed runs each, medians"
echo "($(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'); load average $load_before before, $load_after after)"
echo
row() { printf '| %-13s | %-28s | %8s | %8s | %8s | %9s |\n' "$@"; }
row "Disc" "Command" "Wall (s)" "User (s)" "Sys (s)" "RSS (MiB)"
row ":--" ":--" "--:" "--:" "--:" "--:"
for set in "${sets[@]}"; do
  for step in chd extract split; do
    case $step in
      chd) label="patcher, CHD" ;; extract) label="chdman extractcd" ;; split) label="patcher, split tracks" ;;
    esac
    key="$set $step"
    row "$set" "$label" "$(median "${wall[$key]}")" "$(median "${user[$key]}")" \
      "$(median "${sys[$key]}")" "$(awk -v k="$(median "${rss[$key]}")" 'BEGIN { printf "%.1f", k / 1024 }')"
  done
done
echo
for set in "${sets[@]}"; do
  awk -v s="$set" -v c="$(median "${wall[$set chd]}")" -v e="$(median "${wall[$set extract]}")" \
    -v p="$(median "${wall[$set split]}")" 'BEGIN {
    printf "%s: CHD / (extractcd + split) = %.2f (target at most 0.9: %s)\n", s, c / (e + p), (c <= 0.9 * (e + p)) ? "met" : "MISSED" }'
done
