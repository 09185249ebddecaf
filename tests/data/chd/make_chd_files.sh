#!/usr/bin/env bash
# Makes the CHD files of this folder with Debian's chdman (package mame-tools)
# from images that the chd_fixture tool writes, and checks that chdman reads
# each one back to the same bytes. Run from anywhere; needs a configured
# release build (cmake --preset release).
#
#   reader_<codecs>.chd  the reader's test image, compressed with each CD codec
#                        alone, with none, and with chdman's default mix
#   disc.chd             the small synthetic disc of the end-to-end tests
#   retail_layout.chd    an all-zero disc with the retail track sizes (204,813
#                        and 1,220 frames), for the track discovery tests
#   raw_sectors.chd      2448-byte units made by createraw: no CD image, and the
#                        codecs of a raw image
#
# It also writes the CHD fuzzer's seeds made by the program's own writer
# (fuzz/chd/corpus/written_*.chd).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
cmake --build "$root/build/release" --target chd_fixture >/dev/null
fixture="$root/build/release/tools/chd_fixture"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# make_chd IMAGE_DIR OUTPUT [CODECS]: compresses, then checks the round trip.
make_chd() {
  local image=$1 output=$2 codecs=${3:-}
  local options=()
  [[ -n $codecs ]] && options=(-c "$codecs")
  chdman createcd -i "$image/disc.cue" -o "$output" -f "${options[@]}" >/dev/null 2>&1
  chdman verify -i "$output" >/dev/null 2>&1 || { echo "chdman cannot verify $output" >&2; exit 1; }
  chdman extractcd -i "$output" -o "$work/back.cue" -ob "$work/back.bin" -f >/dev/null 2>&1
  cat "$image/Track 1.bin" "$image/Track 2.bin" | cmp - "$work/back.bin" ||
    { echo "chdman does not read $output back to its image" >&2; exit 1; }
}

"$fixture" reader "$work/reader"
make_chd "$work/reader" "$here/reader_default.chd"
for codec in cdlz cdzl cdfl none; do
  make_chd "$work/reader" "$here/reader_$codec.chd" "$codec"
done

"$fixture" disc "$work/disc"
make_chd "$work/disc" "$here/disc.chd"

# The retail layout, all zeros: every hunk after the first is a copy.
mkdir -p "$work/retail"
truncate -s 481720176 "$work/retail/Track 1.bin"
truncate -s 2869440 "$work/retail/Track 2.bin"
cp "$work/disc/disc.cue" "$work/retail/disc.cue"
sed -i 's/INDEX 01 00:00:02/INDEX 01 00:02:00/' "$work/retail/disc.cue"
make_chd "$work/retail" "$here/retail_layout.chd"

# Sectors of a CD's size, but a raw image: no track list.
head -c $((2448 * 8)) "$work/disc/Track 1.bin" >"$work/raw.bin"
chdman createraw -i "$work/raw.bin" -o "$here/raw_sectors.chd" --unitsize 2448 --hunksize 19584 \
  -f >/dev/null 2>&1
ls -l "$here"/*.chd

# Seeds of the CHD fuzzer written by the program's own CHD writer.
"$fixture" written "$root/fuzz/chd/corpus"
ls -l "$root"/fuzz/chd/corpus/written_*.chd
