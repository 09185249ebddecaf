#!/usr/bin/env bash
# mkpatch on the full-size benchmark disc (the data of bench/full_disc): the
# patch it makes against the bench's hand-made patch and against
# `xdelta3 -e -9 -S lzma` of the same change, sizes and wall times, patcher's
# time applying each, and `xz -9` over the rewritten user data for scale.
# Then one run of mkpatch on a Track 1 whose every sector is rewritten
# (`bench_disc --all-rewritten`), for its peak memory: at most 300 MiB at
# preset 9 whatever the amount of rewritten data.
#
# Usage: bench/mkpatch/run.sh
#   BENCH_DIR   work folder, outside the repository (default /tmp/patcher-bench);
#               the disc data is shared with bench/full_disc and made once
#   BENCH_REPS  timed repetitions of each command (default 3); medians are shown
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
work=${BENCH_DIR:-/tmp/patcher-bench}
reps=${BENCH_REPS:-3}

case $work/ in
  "$repo"/*) echo "run.sh: BENCH_DIR must lie outside the repository" >&2; exit 2 ;;
esac
for tool in /usr/bin/time xz xdelta3 jq cmake; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done

# --- build -------------------------------------------------------------------
cd "$repo"
[[ -f build/release/build.ninja ]] || cmake --preset release >/dev/null
cmake --build --preset release -j 2 --target patcher mkpatch bench_disc >/dev/null
patcher=$repo/build/release/patcher/patcher
mkpatch=$repo/build/release/mkpatch/mkpatch

# --- data --------------------------------------------------------------------
data=$work/data
track1=$data/disc/Track\ 1.bin
track2=$data/disc/Track\ 2.bin
handmade=$data/bench.imgpatch
expected=$data/expected_Track1.bin
if [[ ! -f $handmade || ! -f $expected ]]; then
  rm -rf "$data"
  echo "making the benchmark data in $data (a few minutes, once)"
  "$repo/build/release/tools/bench_disc" "$data"
fi
all_rewritten=$data/all_rewritten_Track1.bin
if [[ ! -f $all_rewritten ]]; then
  echo "making the all-rewritten Track 1 in $data (once)"
  "$repo/build/release/tools/bench_disc" --all-rewritten "$data"
fi
mine=$work/mkpatch
mkdir -p "$mine"
meta_len=$(od -An -tu4 -j12 -N4 "$handmade" | tr -d ' ')
cut_bytes() { dd if="$1" bs=1M iflag=skip_bytes,count_bytes skip="$2" count="$3" status=none; }
metadata=$(cut_bytes "$handmade" 16 "$meta_len")
jq -j '.cue_text' <<<"$metadata" >"$mine/disc.cue"
mapfile -t base_args < <(jq -r '.bases | to_entries[] | "-base", "\(.key)=\(.value[0]):\(.value[1])"' <<<"$metadata")

# --- the commands ------------------------------------------------------------
patch=$mine/mkpatch.imgpatch
vcdiff=$mine/xdelta3-9-lzma.vcdiff
userdata=$mine/rewritten_user_data.bin
out=$mine/out
cmd_mkpatch=("$mkpatch" -track1 "$track1" -track2 "$track2" -modified "$expected" -cue "$mine/disc.cue"
             -out "$patch" "${base_args[@]}")
cmd_xdelta3=(xdelta3 -e -9 -S lzma -f -s "$track1" "$expected" "$vcdiff")
cmd_xz=(bash -c 'xz -9 -c "$1" >/dev/null' xz "$userdata")
cmd_all_rewritten=("$mkpatch" -track1 "$track1" -track2 "$track2" -modified "$all_rewritten"
                   -cue "$mine/disc.cue" -out "$mine/all_rewritten.imgpatch" "${base_args[@]}")
cmd_apply_mkpatch=("$patcher" -track1 "$track1" -track2 "$track2" -patch "$patch" -out "$out/a")
cmd_apply_handmade=("$patcher" -track1 "$track1" -track2 "$track2" -patch "$handmade" -out "$out/b")
cmd_apply_xdelta3=(xdelta3 -d -f -s "$track1" "$vcdiff" "$out/xdelta3.bin")

declare -A wall rss
# measure NAME: one timed run; wall time in seconds, peak RSS in KiB (GNU time's %M).
measure() {
  local -n cmd=cmd_$1
  case $1 in mkpatch) rm -f "$patch" ;; all_rewritten) rm -f "$mine/all_rewritten.imgpatch" ;; apply_*) rm -rf "$out" && mkdir -p "$out" ;; esac
  sync
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "${cmd[@]}" >/dev/null
  read -r seconds kib <"$work/time.txt"
  wall[$1]+="$seconds "
  rss[$1]+="$kib "
}
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# --- one checked round, which also makes the rewritten user data -------------
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
rm -f "$patch"
"${cmd_mkpatch[@]}" | tail -n 12
"${cmd_xdelta3[@]}"
rm -rf "$out" && mkdir -p "$out"
"${cmd_apply_mkpatch[@]}" >/dev/null && cmp "$out/a/Track1.bin" "$expected"
"${cmd_apply_xdelta3[@]}" && cmp "$out/xdelta3.bin" "$expected"
# The user data the patch rewrites: its six streams decoded, back to back.
mk_len=$(od -An -tu4 -j12 -N4 "$patch" | tr -d ' ')
mapfile -t sizes < <(cut_bytes "$patch" 16 "$mk_len" | jq -r '.stream_sizes[]')
offset=$((16 + mk_len))
: >"$userdata"
for i in 0 1 2 3 4 5; do
  if ((sizes[i] > 0)); then cut_bytes "$patch" "$offset" "${sizes[i]}" | xz -dc >>"$userdata"; fi
  offset=$((offset + sizes[i]))
done

names=(mkpatch xdelta3 xz apply_mkpatch apply_handmade apply_xdelta3)
for ((r = 1; r <= reps; ++r)); do
  for name in "${names[@]}"; do measure "$name"; done
done
measure all_rewritten
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# --- report ------------------------------------------------------------------
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
echo
echo "mkpatch benchmark: $(stat -c %s "$track1")-byte original Track 1, modified Track 1 of" \
  "$(stat -c %s "$expected") bytes, $(stat -c %s "$userdata") bytes of rewritten user data;"
echo "$reps timed runs each, medians ($(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//');" \
  "load average $load_before before, $load_after after)"
echo
row() { printf '| %-40s | %9s | %14s | %-22s |\n' "$@"; }
row "Command" "Wall (s)" "Peak RSS (MiB)" "Wall of each run (s)"
row ":--" "--:" "--:" ":--"
label_mkpatch="mkpatch (preset 9)"
label_xdelta3="xdelta3 -e -9 -S lzma"
label_xz="xz -9 over the rewritten user data"
label_apply_mkpatch="patcher applying mkpatch's patch"
label_apply_handmade="patcher applying the hand-made patch"
label_apply_xdelta3="xdelta3 -d"
for name in "${names[@]}"; do
  label=label_$name
  row "${!label}" "$(median "${wall[$name]}")" "$(mib "$(median "${rss[$name]}")")" "${wall[$name]}"
done
echo
ours=$(stat -c %s "$patch") theirs=$(stat -c %s "$handmade") vc=$(stat -c %s "$vcdiff")
echo "| Patch | Bytes |"
echo "| :-- | --: |"
echo "| mkpatch | $ours |"
echo "| hand-made | $theirs |"
echo "| xdelta3 -e -9 -S lzma | $vc |"
echo
awk -v o="$ours" -v h="$theirs" -v v="$vc" -v m="$(median "${wall[mkpatch]}")" -v x="$(median "${wall[xz]}")" 'BEGIN {
  printf "mkpatch / hand-made size  = %.3f (target at most 1: %s)\n", o / h, (o <= h) ? "met" : "MISSED"
  printf "mkpatch / xdelta3 size    = %.3f (target at most 0.75: %s)\n", o / v, (o <= 0.75 * v) ? "met" : "MISSED"
  printf "mkpatch / xz -9 wall time = %.2f (target at most 2: %s)\n", m / x, (m <= 2 * x) ? "met" : "MISSED" }'
echo
all_bytes=$(stat -c %s "$all_rewritten")
all_rss=$(median "${rss[all_rewritten]}")
echo "mkpatch on a Track 1 whose every sector is rewritten ($all_bytes bytes, one run):" \
  "${wall[all_rewritten]% }s, peak RSS $(mib "$all_rss") MiB" \
  "(target at most 300: $( ((all_rss <= 300 * 1024)) && echo met || echo MISSED)), patch" \
  "$(stat -c %s "$mine/all_rewritten.imgpatch") bytes"
rm -rf "$out"
