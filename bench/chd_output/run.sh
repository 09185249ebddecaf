#!/usr/bin/env bash
# The patched disc as a CHD, at full size, on the data of bench/full_disc
# (made there once, in ${BENCH_DIR:-/tmp/patcher-bench}; run that first):
#
#   patcher -format chd                against what a player does today:
#   patcher (cue/bin), then chdman createcd of its output
#
# one run each, back to back (compression takes minutes; BENCH_REPS repeats
# the pair, medians shown). Wall, user and system CPU time and peak RSS of
# each; both CHDs' sizes; chdman verify of patcher's CHD and chdman extractcd
# of it against the expected rebuilt Track 1.
#
#   BENCH_DIR   work folder (default /tmp/patcher-bench)
#   BENCH_REPS  repetitions of the pair (default 1)
#   BENCH_DATA  full (default): the data of bench/full_disc, whose user data
#               deflate wins every hunk of; compressible: the disc that
#               `build/bench/tools/bench_disc --compressible $BENCH_DIR/compressible`
#               writes (user data that compresses to about half, where LZMA
#               wins many hunks), read only; outputs go to
#               $BENCH_DIR/chd_output-$BENCH_DATA
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
work=${BENCH_DIR:-/tmp/patcher-bench}
reps=${BENCH_REPS:-1}
case ${BENCH_DATA:=full} in
  full) data=$work/data ;;
  compressible) data=$work/compressible ;;
  *) echo "run.sh: BENCH_DATA is full or compressible" >&2; exit 2 ;;
esac
track1=$data/disc/Track\ 1.bin
track2=$data/disc/Track\ 2.bin
patch=$data/bench.imgpatch
expected=$data/expected_Track1.bin
if [[ $BENCH_DATA == full ]]; then
  [[ -f $data/complete ]] || { echo "run.sh: no benchmark data in $data (run bench/full_disc/run.sh)" >&2; exit 2; }
else
  [[ -f $patch && -f $expected ]] || { echo "run.sh: no benchmark data in $data (run build/bench/tools/bench_disc --compressible $data)" >&2; exit 2; }
fi
for tool in /usr/bin/time cmake chdman; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done

cd "$repo"
[[ -f build/bench/build.ninja ]] || cmake --preset bench >/dev/null
cmake --build --preset bench -j 2 --target patcher >/dev/null
patcher=$repo/build/bench/patcher/patcher

out=$work/chd_output-$BENCH_DATA
cmd_direct=("$patcher" -track1 "$track1" -track2 "$track2" -patch "$patch" -out "$out/direct" -format chd)
cmd_cuebin=("$patcher" -track1 "$track1" -track2 "$track2" -patch "$patch" -out "$out/twostep")
# shellcheck disable=SC2016  # expanded by the inner bash; chdman's progress goes to stderr
cmd_createcd=(bash -c 'chdman createcd -f -i "$1/disc.cue" -o "$1/disc.chd" >/dev/null 2>&1' createcd "$out/twostep")

declare -A wall user sys rss
measure() {
  local -n cmd=cmd_$1
  sync
  /usr/bin/time -f '%e %U %S %M' -o "$out/time.txt" "${cmd[@]}" >/dev/null </dev/null
  read -r seconds u s kib <"$out/time.txt"
  wall[$1]+="$seconds " user[$1]+="$u " sys[$1]+="$s " rss[$1]+="$kib "
}
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((r = 1; r <= reps; ++r)); do
  rm -rf "$out" && mkdir -p "$out"
  measure direct
  measure cuebin
  measure createcd
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

chdman verify -i "$out/direct/disc.chd" >/dev/null 2>&1 && verified=passes || verified=FAILS
chdman extractcd -f -i "$out/direct/disc.chd" -o "$out/back.cue" -ob "$out/back.bin" >/dev/null 2>&1
expected_size=$(stat -c %s "$expected")
if cmp -s <(head -c "$expected_size" "$out/back.bin") "$expected" &&
   cmp -s <(tail -c +"$((expected_size + 1))" "$out/back.bin") "$track2"; then
  extracted="gives the expected tracks"
else
  extracted="DIFFERS from the expected tracks"
fi

direct_bytes=$(stat -c %s "$out/direct/disc.chd")
chdman_bytes=$(stat -c %s "$out/twostep/disc.chd")
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
echo
echo "The patched disc ($BENCH_DATA data) as a CHD: $reps run(s) each, medians"
echo "($(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'); load average $load_before before, $load_after after)"
echo
row() { printf '| %-32s | %9s | %9s | %9s | %14s |\n' "$@"; }
row "Command" "Wall (s)" "User (s)" "Sys (s)" "Peak RSS (MiB)"
row ":--" "--:" "--:" "--:" "--:"
for name in direct cuebin createcd; do
  case $name in
    direct) label="patcher -format chd" ;;
    cuebin) label="patcher (cue/bin)" ;;
    createcd) label="chdman createcd of its output" ;;
  esac
  row "$label" "$(median "${wall[$name]}")" "$(median "${user[$name]}")" "$(median "${sys[$name]}")" \
      "$(mib "$(median "${rss[$name]}")")"
done
echo
awk -v d="$(median "${wall[direct]}")" -v c="$(median "${wall[cuebin]}")" -v m="$(median "${wall[createcd]}")" \
    -v du="$(median "${user[direct]}")" -v ds="$(median "${sys[direct]}")" \
    -v cu="$(median "${user[cuebin]}")" -v cs="$(median "${sys[cuebin]}")" \
    -v mu="$(median "${user[createcd]}")" -v ms="$(median "${sys[createcd]}")" 'BEGIN {
  printf "wall: -format chd / (cue/bin + createcd) = %.2f (target at most 0.7: %s)\n", d / (c + m), (d <= 0.7 * (c + m)) ? "met" : "MISSED"
  printf "CPU (user + sys): -format chd / (cue/bin + createcd) = %.2f\n", (du + ds) / (cu + cs + mu + ms) }'
awk -v a="$direct_bytes" -v b="$chdman_bytes" 'BEGIN {
  printf "size: patcher %d bytes, chdman %d bytes, ratio %.5f (target at most 1.005: %s)\n", a, b, a / b, (a <= 1.005 * b) ? "met" : "MISSED" }'
echo "chdman verify of patcher's CHD: $verified; chdman extractcd of it $extracted"
rm -rf "$out"
