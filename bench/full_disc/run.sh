#!/usr/bin/env bash
# Full-size benchmark: patcher on a retail-size synthetic disc, against the
# floor (the same unavoidable work done by standard tools) and against
# xdelta3 applying a VCDIFF patch of the same change.
#
# The same run is also timed from the other layouts a dump may come in: one
# merged .bin and a CHD made by chdman with its default codecs, found by
# dropping their folder; and `chdman extractcd` of that CHD, for comparison.
# And from an ISO + WAV rip of the disc (Track 1 as its 2048-byte user data,
# Track 2 as a WAV file that sox writes): no tool does that conversion, so the
# rate of the rebuilding is given, from the run's time beyond the split run's.
# And from the split tracks in a .zip and a .7z (default settings of `zip`
# and `7zz a`), found by dropping their folder, against what a player would
# otherwise run first: `unzip` or `7zz x`, then the split run. And from the
# split tracks as ECM files (made by the fixture's own ECM tool, tools/), against
# decoding them back to .bin files with that tool, then the split run.
# And a dump that does not match (one byte of one sector's user data changed,
# as a drive's misread leaves it): how long until the program's message.
#
# Usage: bench/full_disc/run.sh [--windows]
#   BENCH_DIR   work folder, outside the repository (default /tmp/patcher-bench);
#               the data (~1.5 GB) is made once and kept there
#   BENCH_REPS  timed repetitions of each command (default 5); medians are shown
#   --windows   also time build/windows/patcher/patcher.exe once under Wine
#
# Every repetition runs the three commands one after another, with warm caches
# (one untimed round first) and `sync` before each, so that the write-back of
# one command's output is not charged to the next.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
work=${BENCH_DIR:-/tmp/patcher-bench}
reps=${BENCH_REPS:-5}
windows=0
[[ ${1:-} == --windows ]] && windows=1

case $work/ in
  "$repo"/*) echo "run.sh: BENCH_DIR must lie outside the repository" >&2; exit 2 ;;
esac
for tool in /usr/bin/time openssl xz xdelta3 jq cmake chdman sox python3 zip unzip 7zz; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done

# --- build -------------------------------------------------------------------
cd "$repo"
[[ -f build/bench/build.ninja ]] || cmake --preset bench >/dev/null
cmake --build --preset bench -j 2 --target patcher bench_disc ecm_tool >/dev/null
patcher=$repo/build/bench/patcher/patcher
ecm_tool=$repo/build/bench/tools/ecm_tool

# --- data --------------------------------------------------------------------
data=$work/data
track1=$data/disc/Track\ 1.bin
track2=$data/disc/Track\ 2.bin
patch=$data/bench.imgpatch
expected=$data/expected_Track1.bin
vcdiff=$data/bench.vcdiff
if [[ ! -f $data/complete ]]; then
  rm -rf "$data"
  echo "making the benchmark data in $data (a few minutes, once)"
  "$repo/build/bench/tools/bench_disc" "$data"
  start=$(date +%s.%N)
  xdelta3 -e -f -s "$track1" "$expected" "$vcdiff"
  awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "xdelta3 -e took %.1f s\n", b - a }'
  touch "$data/complete"
fi

# The merged and CHD layouts of the same disc, made once.
merged_dir=$data/merged
chd_dir=$data/chd
if [[ ! -f $data/layouts-complete ]]; then
  rm -rf "$merged_dir" "$chd_dir"
  mkdir -p "$merged_dir" "$chd_dir"
  cat "$track1" "$track2" >"$merged_dir/disc.bin"
  printf 'FILE "disc.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 45:30:63\n    INDEX 01 45:32:63\n' \
    >"$merged_dir/disc.cue"
  echo "making the benchmark CHD with chdman (default codecs; several minutes, once)"
  chdman createcd -i "$merged_dir/disc.cue" -o "$chd_dir/disc.chd" >/dev/null 2>&1
  touch "$data/layouts-complete"
fi

# The ISO + WAV rip of the same disc, made once: each sector's user data, and
# Track 2's samples under a RIFF header.
rip_dir=$data/rip
if [[ ! -f $data/rip-complete ]]; then
  rm -rf "$rip_dir"
  mkdir -p "$rip_dir"
  python3 - "$track1" "$rip_dir/disc.iso" <<'PY'
import sys
with open(sys.argv[1], "rb") as raw, open(sys.argv[2], "wb") as iso:
    while sector := raw.read(2352):
        iso.write(sector[16:2064])
PY
  sox -V1 -t raw -r 44100 -e signed-integer -b 16 -c 2 -L "$track2" "$rip_dir/disc.wav"
  touch "$data/rip-complete"
fi

# The split tracks in a .zip and in a .7z, made once.
zip_dir=$data/zip
sevenzip_dir=$data/7z
if [[ ! -f $data/archives-complete ]]; then
  rm -rf "$zip_dir" "$sevenzip_dir"
  mkdir -p "$zip_dir" "$sevenzip_dir"
  echo "making the benchmark .zip and .7z (several minutes, once)"
  (cd "$data/disc" && zip -q "$zip_dir/disc.zip" "Track 1.bin" "Track 2.bin")
  (cd "$data/disc" && 7zz a -bd "$sevenzip_dir/disc.7z" "Track 1.bin" "Track 2.bin" >/dev/null)
  touch "$data/archives-complete"
fi

# The split tracks as ECM files, made once.
ecm_dir=$data/ecm
if [[ ! -f $data/ecm-complete ]]; then
  rm -rf "$ecm_dir"
  mkdir -p "$ecm_dir"
  echo "making the benchmark ECM files (a few minutes, once)"
  "$ecm_tool" encode "$track1" "$ecm_dir/Track 1.bin.ecm"
  "$ecm_tool" encode "$track2" "$ecm_dir/Track 2.bin.ecm"
  touch "$data/ecm-complete"
fi

# A mismatching dump, made once: the split tracks with one byte of one
# sector's user data in Track 1 changed.
mismatch_dir=$data/mismatch
if [[ ! -f $data/mismatch-complete ]]; then
  rm -rf "$mismatch_dir"
  mkdir -p "$mismatch_dir"
  cp "$track1" "$track2" "$mismatch_dir/"
  python3 - "$mismatch_dir/Track 1.bin" <<'PY'
import sys
with open(sys.argv[1], "r+b") as track:
    track.seek(100000 * 2352 + 1000)
    byte = track.read(1)[0]
    track.seek(-1, 1)
    track.write(bytes([byte ^ 0x08]))
PY
  touch "$data/mismatch-complete"
fi

# The six stored streams, cut out of the patch by its own metadata.
meta_len=$(od -An -tu4 -j12 -N4 "$patch" | tr -d ' ')
cut_bytes() { dd if="$1" bs=1M iflag=skip_bytes,count_bytes skip="$2" count="$3" status=none; }
metadata=$(cut_bytes "$patch" 16 "$meta_len")
mapfile -t sizes < <(jq -r '.stream_sizes[]' <<<"$metadata")
streams=$work/streams
mkdir -p "$streams"
offset=$((16 + meta_len))
decoded_bytes=0
for i in 0 1 2 3 4 5; do
  cut_bytes "$patch" "$offset" "${sizes[i]}" >"$streams/stream$i.xz"
  offset=$((offset + sizes[i]))
  if ((sizes[i] > 0)); then
    decoded_bytes=$((decoded_bytes + $(xz --robot --list "$streams/stream$i.xz" | awk '$1 == "totals" { print $5 }')))
  fi
done
base_bytes=$(jq '[.bases.prg[1], .bases.chr[1], .bases.w[1]] | map(. // 0) | add * 2048' <<<"$metadata")

# --- the commands ------------------------------------------------------------
out=$work/out
# shellcheck disable=SC2016  # expanded by the inner bash, from its arguments
floor_script='
  openssl dgst -sha256 "$1" "$2" >/dev/null
  cp "$1" "$5/Track1.bin" && cp "$2" "$5/Track2.bin"
  for s in "$4"/stream*.xz; do if [ -s "$s" ]; then xz -dc "$s" >/dev/null; fi; done
  openssl dgst -sha256 "$3" >/dev/null'
cmd_patcher=("$patcher" -track1 "$track1" -track2 "$track2" -patch "$patch" -out "$out/patcher")
cmd_floor=(bash -c "$floor_script" floor "$track1" "$track2" "$expected" "$streams" "$out/floor")
cmd_xdelta3=(xdelta3 -d -f -s "$track1" "$vcdiff" "$out/xdelta3.bin")
cmd_merged=("$patcher" -patch "$patch" -out "$out/merged" "$merged_dir")
cmd_chd=("$patcher" -patch "$patch" -out "$out/chd" -format cue "$chd_dir")
cmd_rip=("$patcher" -patch "$patch" -out "$out/rip" "$rip_dir")
# shellcheck disable=SC2016  # expanded by the inner bash; chdman's progress goes to stderr
cmd_extractcd=(bash -c 'chdman extractcd -f -i "$1" -o "$2/extract.cue" -ob "$2/extract.bin" 2>/dev/null'
               extractcd "$chd_dir/disc.chd" "$out")

cmd_zip=("$patcher" -patch "$patch" -out "$out/zip" "$zip_dir")
cmd_7z=("$patcher" -patch "$patch" -out "$out/7z" "$sevenzip_dir")
# shellcheck disable=SC2016  # expanded by the inner bash, from its arguments
extract_then_split='
  case $1 in
    zip) unzip -q -o "$2" -d "$3" ;;
    7z) 7zz x -bd -y -o"$3" "$2" >/dev/null ;;
  esac && "$4" -track1 "$3/Track 1.bin" -track2 "$3/Track 2.bin" -patch "$5" -out "$6"'
cmd_unzip_split=(bash -c "$extract_then_split" unzip_split zip "$zip_dir/disc.zip" "$out/unzipped"
                 "$patcher" "$patch" "$out/unzip_split")
cmd_7zx_split=(bash -c "$extract_then_split" 7zx_split 7z "$sevenzip_dir/disc.7z" "$out/7zx"
               "$patcher" "$patch" "$out/7zx_split")
cmd_ecm=("$patcher" -patch "$patch" -out "$out/ecm" "$ecm_dir")
# shellcheck disable=SC2016  # expanded by the inner bash, from its arguments
decode_then_split='
  mkdir -p "$3" && "$1" decode "$2/Track 1.bin.ecm" "$3/Track 1.bin" &&
    "$1" decode "$2/Track 2.bin.ecm" "$3/Track 2.bin" &&
    "$4" -track1 "$3/Track 1.bin" -track2 "$3/Track 2.bin" -patch "$5" -out "$6"'
cmd_ecmdec_split=(bash -c "$decode_then_split" ecmdec_split "$ecm_tool" "$ecm_dir" "$out/ecmdec"
                  "$patcher" "$patch" "$out/ecmdec_split")
cmd_mismatch=("$patcher" -track1 "$mismatch_dir/Track 1.bin" -track2 "$mismatch_dir/Track 2.bin"
              -patch "$patch" -out "$out/mismatch")

fresh_out() { rm -rf "$out" && mkdir -p "$out/floor"; }

declare -A wall rss
# measure NAME: one timed run; wall time in seconds, peak RSS in KiB (GNU time's %M).
# The mismatching dump is refused (exit status 1), every other command succeeds.
measure() {
  local -n cmd=cmd_$1
  local want_status=0 status=0
  [[ $1 == mismatch ]] && want_status=1
  fresh_out && sync
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "${cmd[@]}" >/dev/null 2>"$work/stderr.txt" </dev/null ||
    status=$?
  if ((status != want_status)); then
    cat "$work/stderr.txt" >&2
    echo "run.sh: $1 exited with status $status" >&2
    exit 1
  fi
  # GNU time puts a line about a non-zero exit status before its own.
  read -r seconds kib < <(tail -n 1 "$work/time.txt")
  wall[$1]+="$seconds "
  rss[$1]+="$kib "
}
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# --- warm-up round, with the results checked ---------------------------------
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
fresh_out
"${cmd_patcher[@]}" >/dev/null
cmp "$out/patcher/Track1.bin" "$expected"
"${cmd_floor[@]}"
"${cmd_xdelta3[@]}"
cmp "$out/xdelta3.bin" "$expected"
"${cmd_merged[@]}" >/dev/null </dev/null
cmp "$out/merged/Track1.bin" "$expected"
"${cmd_chd[@]}" >/dev/null </dev/null
cmp "$out/chd/Track1.bin" "$expected"
"${cmd_rip[@]}" >/dev/null </dev/null
cmp "$out/rip/Track1.bin" "$expected"

for name in zip 7z unzip_split 7zx_split ecm ecmdec_split; do
  declare -n cmd=cmd_$name
  "${cmd[@]}" >/dev/null </dev/null
  unset -n cmd
done
cmp "$out/zip/Track1.bin" "$expected"
cmp "$out/7z/Track1.bin" "$expected"
cmp "$out/unzip_split/Track1.bin" "$expected"
cmp "$out/7zx_split/Track1.bin" "$expected"
cmp "$out/ecm/Track1.bin" "$expected"
cmp "$out/ecmdec/Track 1.bin" "$track1"
cmp "$out/ecmdec_split/Track1.bin" "$expected"
if "${cmd_mismatch[@]}" >/dev/null 2>"$work/mismatch.txt" </dev/null; then
  echo "run.sh: the mismatching dump was accepted" >&2
  exit 1
fi
grep -qx 'ERROR: Track 1 mismatch!' "$work/mismatch.txt"

for ((r = 1; r <= reps; ++r)); do
  for name in patcher floor xdelta3 merged chd extractcd rip zip unzip_split 7z 7zx_split ecm \
    ecmdec_split mismatch; do
    measure "$name"
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# --- report ------------------------------------------------------------------
mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
p_wall=$(median "${wall[patcher]}") f_wall=$(median "${wall[floor]}") x_wall=$(median "${wall[xdelta3]}")
p_rss=$(median "${rss[patcher]}") f_rss=$(median "${rss[floor]}") x_rss=$(median "${rss[xdelta3]}")
limit_bytes=$((decoded_bytes + base_bytes + 32 * 1048576))
patch_bytes=$(stat -c %s "$patch")
vcdiff_bytes=$(stat -c %s "$vcdiff")
verdict() { if [[ $1 == 1 ]]; then echo met; else echo MISSED; fi; }

echo
echo "Full-size benchmark: $(stat -c %s "$track1")-byte Track 1, $(stat -c %s "$track2")-byte Track 2,"
echo "rebuilt Track 1 of $(stat -c %s "$expected") bytes; $reps timed runs each, medians"
echo "($(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'); load average $load_before before, $load_after after)"
echo
row() { printf '| %-35s | %9s | %14s | %-28s |\n' "$@"; }
row "Command" "Wall (s)" "Peak RSS (MiB)" "Wall of each run (s)"
row ":--" "--:" "--:" ":--"
row "patcher" "$p_wall" "$(mib $((p_rss * 1024)))" "${wall[patcher]}"
row "floor: openssl, cp, xz -d, openssl" "$f_wall" "$(mib $((f_rss * 1024)))" "${wall[floor]}"
row "xdelta3 -d" "$x_wall" "$(mib $((x_rss * 1024)))" "${wall[xdelta3]}"
m_wall=$(median "${wall[merged]}") c_wall=$(median "${wall[chd]}") e_wall=$(median "${wall[extractcd]}")
row "patcher, merged .bin" "$m_wall" "$(mib $(($(median "${rss[merged]}") * 1024)))" "${wall[merged]}"
row "patcher, CHD" "$c_wall" "$(mib $(($(median "${rss[chd]}") * 1024)))" "${wall[chd]}"
row "chdman extractcd" "$e_wall" "$(mib $(($(median "${rss[extractcd]}") * 1024)))" "${wall[extractcd]}"
r_wall=$(median "${wall[rip]}")
row "patcher, ISO + WAV" "$r_wall" "$(mib $(($(median "${rss[rip]}") * 1024)))" "${wall[rip]}"
for name in zip unzip_split 7z 7zx_split ecm ecmdec_split; do
  case $name in
    zip) label="patcher, .zip" ;; unzip_split) label="unzip, then patcher (split)" ;;
    7z) label="patcher, .7z" ;; 7zx_split) label="7zz x, then patcher (split)" ;;
    ecm) label="patcher, ECM" ;; ecmdec_split) label="ECM decoded, then patcher (split)" ;;
  esac
  row "$label" "$(median "${wall[$name]}")" "$(mib $(($(median "${rss[$name]}") * 1024)))" "${wall[$name]}"
done
row "patcher, mismatching Track 1" "$(median "${wall[mismatch]}")" \
  "$(mib $(($(median "${rss[mismatch]}") * 1024)))" "${wall[mismatch]}"
echo
awk -v p="$p_wall" -v f="$f_wall" -v x="$x_wall" 'BEGIN {
  printf "patcher / floor   = %.2f (target at most 1.25: %s)\n", p / f, (p <= 1.25 * f) ? "met" : "MISSED"
  printf "patcher / xdelta3 = %.2f (target below 1: %s)\n", p / x, (p < x) ? "met" : "MISSED" }'
awk -v p="$p_wall" -v m="$m_wall" -v c="$c_wall" -v e="$e_wall" 'BEGIN {
  printf "merged / split    = %.2f (target at most 1.05: %s)\n", m / p, (m <= 1.05 * p) ? "met" : "MISSED"
  printf "CHD / (extractcd + split) = %.2f (target at most 0.9: %s; bench/chd_input/run.sh adds a disc that compresses to half)\n",
         c / (e + p), (c <= 0.9 * (e + p)) ? "met" : "MISSED" }'
# A run rebuilds Track 1 from the ISO twice: for its digest and for its copy.
awk -v r="$r_wall" -v p="$p_wall" -v b="$(stat -c %s "$track1")" 'BEGIN {
  rate = "no time beyond the split run to measure"
  if (r > p) rate = sprintf("%.0f MB/s (2 x %d bytes in the %.2f s beyond the split run)", 2 * b / (r - p) / 1e6, b, r - p)
  printf "ISO + WAV / split = %.2f; rebuilding from 2048-byte sectors: %s\n", r / p, rate }'
z_wall=$(median "${wall[zip]}") uz_wall=$(median "${wall[unzip_split]}")
s_wall=$(median "${wall[7z]}") sx_wall=$(median "${wall[7zx_split]}")
ecm_wall=$(median "${wall[ecm]}") ecmd_wall=$(median "${wall[ecmdec_split]}")
awk -v z="$z_wall" -v uz="$uz_wall" -v s="$s_wall" -v sx="$sx_wall" -v e="$ecm_wall" -v ed="$ecmd_wall" 'BEGIN {
  printf "zip / (unzip, then split) = %.2f (target at most 1.0: %s)\n", z / uz, (z <= uz) ? "met" : "MISSED"
  printf "7z / (7zz x, then split)  = %.2f (target at most 1.1: %s)\n", s / sx, (s <= 1.1 * sx) ? "met" : "MISSED"
  printf "ECM / (decode, then split) = %.2f (target at most 1.0: %s)\n", e / ed, (e <= ed) ? "met" : "MISSED" }'
# A solid .7z is decoded on several cores, its decoders' dictionaries at
# most 128 MiB together on top of that.
for name in zip 7z ecm; do
  allowance=64
  [[ $name == 7z ]] && allowance=$((64 + 128))
  echo "peak memory from the .$name: $(mib $(($(median "${rss[$name]}") * 1024))) MiB" \
    "(target at most the split run's + $allowance MiB = $(mib $((p_rss * 1024 + allowance * 1048576))) MiB:" \
    "$(verdict $(($(median "${rss[$name]}") <= p_rss + allowance * 1024))))"
done
echo "peak memory: $(mib $((p_rss * 1024))) MiB; limit = decoded streams $(mib "$decoded_bytes") MiB" \
  "+ bases $(mib "$base_bytes") MiB + 32 MiB = $(mib "$limit_bytes") MiB" \
  "($(verdict $((p_rss * 1024 <= limit_bytes))))"
echo "mismatching dump: the message after $(median "${wall[mismatch]}") s; what follows its lines:"
sed '1,/^Please provide the retail/d' "$work/mismatch.txt" | grep . | sed 's/^/  /' || echo "  (nothing)"
echo "patch size: ours $patch_bytes bytes, xdelta3 (VCDIFF, default settings) $vcdiff_bytes bytes" \
  "($(awk -v a="$patch_bytes" -v b="$vcdiff_bytes" 'BEGIN { printf "%.2f", a / b }')x)"

# --- Windows, once -----------------------------------------------------------
if ((windows)); then
  [[ -f build/windows/build.ninja ]] || cmake --preset windows >/dev/null
  cmake --build --preset windows -j 2 --target patcher >/dev/null
  rm -rf "$out" && mkdir -p "$out" && sync
  echo
  echo "Windows: patcher.exe under Wine, one run"
  /usr/bin/time -f 'wall %e s, peak RSS %M KiB (Wine included)' \
    env WINEDEBUG=-all wine "$repo/build/windows/patcher/patcher.exe" -track1 "Z:$track1" -track2 "Z:$track2" \
    -patch "Z:$patch" -out "Z:$out/windows" | tr -d '\r' | grep -E 'SUCCESS|ERROR' || true
  cmp "$out/windows/Track1.bin" "$expected" && echo "rebuilt Track 1 identical to the expected one"
fi
rm -rf "$out"
