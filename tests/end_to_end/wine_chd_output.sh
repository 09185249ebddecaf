#!/usr/bin/env bash
# Under Wine: the disc.chd that patcher.exe writes verifies with the Linux
# chdman, and chdman extractcd of it gives exactly the tracks that
# patcher.exe writes as cue/bin from the same dump and patch.
#
# usage: wine_chd_output.sh PATCHER_EXE MAKE_FIXTURE_EXE WINE CHDMAN
set -euo pipefail
patcher=$1 make_fixture=$2 wine=$3 chdman=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all

# Track 2 of 200 whole frames holds the cue sheet's 150-frame pregap.
"$wine" "$make_fixture" disc --sectors 300 --track2-bytes $((200 * 2352)) --out "Z:$work/fixture" >/dev/null
for format in chd cue; do
  "$wine" "$patcher" -track1 "Z:$work/fixture/disc/Track 1.bin" -track2 "Z:$work/fixture/disc/Track 2.bin" \
    -patch "Z:$work/fixture/halvern_brisklow_r5.imgpatch" -out "Z:$work/out_$format" -format "$format" \
    >"$work/$format.log" 2>&1 || { cat "$work/$format.log"; exit 1; }
done
"$chdman" verify -i "$work/out_chd/disc.chd" >/dev/null 2>&1 ||
  { echo "chdman cannot verify the CHD that patcher.exe wrote" >&2; exit 1; }
"$chdman" extractcd -i "$work/out_chd/disc.chd" -o "$work/back.cue" -ob "$work/back.bin" >/dev/null 2>&1
cat "$work/out_cue/Track1.bin" "$work/out_cue/Track2.bin" | cmp - "$work/back.bin" ||
  { echo "chdman extractcd of patcher.exe's CHD differs from its cue/bin tracks" >&2; exit 1; }
echo "patcher.exe's disc.chd: chdman verify passes; extractcd gives its cue/bin tracks"
