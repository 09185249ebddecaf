#!/usr/bin/env bash
# The page tests' dumps: one synthetic disc of the retail sizes (the page
# finds the tracks by size, as the program does) and its patch
# (make_fixture), in the forms the tests drop onto the page, each in a
# folder of its own:
#   OUT/halvern_brisklow_r5.imgpatch
#   OUT/split/disc/{Track 1.bin,Track 2.bin}   the folder is dropped
#   OUT/merged/disc.bin, disc.cue               disc.bin is dropped
#   OUT/chd/disc.chd                            (chdman createcd)
#   OUT/zip/disc.zip, OUT/7z/disc.7z            the split tracks, packed
#   OUT/wrong/disc/...                          Track 1 with one byte changed
#   OUT/empty/notes/readme.txt                  no dump at all
#
# usage: make_dumps.sh OUT MAKE_FIXTURE
set -euo pipefail
out=$1 make_fixture=$2
rm -rf "$out"
mkdir -p "$out"
"$make_fixture" disc --sectors 204813 --track2-bytes 2869440 --out "$out/fixture" >/dev/null
mv "$out/fixture/halvern_brisklow_r5.imgpatch" "$out/"
mkdir -p "$out/split"
mv "$out/fixture/disc" "$out/split/disc"
rmdir "$out/fixture"
split=$out/split/disc
find "$split" -exec touch -h -d @946684800 {} +

mkdir -p "$out/merged"
cat "$split/Track 1.bin" "$split/Track 2.bin" >"$out/merged/disc.bin"
cat >"$out/merged/disc.cue" <<'CUE'
FILE "disc.bin" BINARY
  TRACK 01 MODE1/2352
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    INDEX 00 45:30:63
    INDEX 01 45:32:63
CUE

mkdir -p "$out/chd"
cat >"$split/disc.cue" <<'CUE'
FILE "Track 1.bin" BINARY
  TRACK 01 MODE1/2352
    INDEX 01 00:00:00
FILE "Track 2.bin" BINARY
  TRACK 02 AUDIO
    INDEX 00 00:00:00
    INDEX 01 00:02:00
CUE
chdman createcd -i "$split/disc.cue" -o "$out/chd/disc.chd" >/dev/null 2>&1
rm "$split/disc.cue"

mkdir -p "$out/zip" "$out/7z"
(cd "$split" && zip -q -X -1 "$out/zip/disc.zip" "Track 1.bin" "Track 2.bin")
(cd "$split" && 7zz a -bd -mx=1 "$out/7z/disc.7z" "Track 1.bin" "Track 2.bin" >/dev/null)

mkdir -p "$out/wrong/disc"
cp "$split/Track 1.bin" "$split/Track 2.bin" "$out/wrong/disc/"
printf '\xff' | dd of="$out/wrong/disc/Track 1.bin" bs=1 seek=5000 conv=notrunc status=none

mkdir -p "$out/empty/notes"
echo "not a disc" >"$out/empty/notes/readme.txt"
