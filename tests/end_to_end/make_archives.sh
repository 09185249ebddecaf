#!/usr/bin/env bash
# The archive tests' fixtures: the small disc of the layout tests in several
# layouts (make_fixture layouts), packed by the real archivers (zip, 7-Zip,
# tar) into one folder per case, and some of them damaged on purpose.
#
# usage: make_archives.sh OUT MAKE_FIXTURE [WINE]
#   OUT/halvern_brisklow_r5.imgpatch, OUT/layouts/<layout>/..., OUT/cases/<case>/...
# With WINE, MAKE_FIXTURE is a Windows program run under it.
set -euo pipefail
out=$1 make_fixture=$2 wine=${3:-}
rm -rf "$out"
mkdir -p "$out/cases"
export WINEDEBUG=-all
if [[ -n $wine ]]; then
  "$wine" "$make_fixture" layouts "Z:$out/layouts" >/dev/null
else
  "$make_fixture" layouts "$out/layouts" >/dev/null
fi
mv "$out/layouts/halvern_brisklow_r5.imgpatch" "$out/"
layouts=$out/layouts
# Fixed times, so that every run packs the same bytes.
find "$layouts" -exec touch -h -d @946684800 {} +

# pack CASE ARCHIVE_NAME LAYOUT COMMAND...: runs COMMAND inside the layout's
# folder with ARCHIVE (the case's archive path) for the word ARCHIVE.
pack() {
  local case=$1 name=$2 layout=$3
  shift 3
  local archive=$out/cases/$case/$name
  mkdir -p "$(dirname "$archive")"
  local command=("${@/ARCHIVE/$archive}")
  (cd "$layouts/$layout" && "${command[@]}" >/dev/null)
}
# flip FILE OFFSET: one byte of FILE changed in place.
flip() {
  python3 - "$1" "$2" <<'PY'
import sys
path, offset = sys.argv[1], int(sys.argv[2])
data = bytearray(open(path, "rb").read())
data[offset] ^= 0xFF
open(path, "wb").write(data)
PY
}

# The layouts that give the disc.
pack zip_split disc.zip split zip -q -X ARCHIVE "Track 1.bin" "Track 2.bin"
pack zip_stored disc.zip split zip -q -X -0 ARCHIVE "Track 1.bin" "Track 2.bin"
pack 7z_split disc.7z split 7zz a -bd ARCHIVE "Track 1.bin" "Track 2.bin"
pack tar_split disc.tar split tar --format=gnu -cf ARCHIVE "Track 1.bin" "Track 2.bin"
pack zip_merged disc.zip merged zip -q -X ARCHIVE disc.bin disc.cue
pack 7z_merged "sub folder/disc.7z" merged 7zz a -bd ARCHIVE disc.bin disc.cue
pack zip_ecm disc.zip ecm zip -q -X ARCHIVE "Track 1.bin.ecm" "Track 2.bin.ecm"
pack 7z_subchannel disc.7z subchannel 7zz a -bd ARCHIVE disc.img
# Blocks of 32 KiB, each begun with a dictionary reset, as 7-Zip's
# multithreaded encoder writes a large dump's: decoded side by side.
blocks=(7zz a -bd -mmt=4 -m0=lzma2:d=32k:c=32k)
pack 7z_blocks disc.7z split "${blocks[@]}" ARCHIVE "Track 1.bin" "Track 2.bin"
pack 7z_blocks_merged disc.7z merged "${blocks[@]}" ARCHIVE disc.bin disc.cue
pack 7z_plain_header disc.7z split "${blocks[@]}" -mhc=off ARCHIVE "Track 1.bin" "Track 2.bin"
# Folders that the parallel decode leaves to libarchive: a filter before
# LZMA2, LZMA, stored members.
pack 7z_bcj disc.7z split 7zz a -bd -mf=BCJ ARCHIVE "Track 1.bin" "Track 2.bin"
pack 7z_lzma disc.7z split 7zz a -bd -m0=LZMA ARCHIVE "Track 1.bin" "Track 2.bin"
pack 7z_copy disc.7z split 7zz a -bd -m0=Copy ARCHIVE "Track 1.bin" "Track 2.bin"
# A short member of Track 1's name before the real one: the listing's size
# picks the second, which is the one read.
mkdir -p "$out/cases/zip_same_names"
python3 - "$layouts/split" "$out/cases/zip_same_names/disc.zip" <<'PY'
import sys, warnings, zipfile
folder, archive = sys.argv[1], sys.argv[2]
warnings.simplefilter("ignore")  # the duplicate name is the point
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
    def add(name, data):
        z.writestr(zipfile.ZipInfo(name, date_time=(2000, 1, 1, 0, 0, 0)), data)
    add("Track 1.bin", b"\0" * 500)
    for name in ("Track 1.bin", "Track 2.bin"):
        add(name, open(folder + "/" + name, "rb").read())
PY
# The members in a folder of the archive.
mkdir -p "$out/cases/zip_folder_inside"
(cd "$layouts" && zip -q -X -r "$out/cases/zip_folder_inside/disc.zip" split >/dev/null)
# A layout of loose files wins over an archive beside it.
pack loose_first disc.zip other zip -q -X ARCHIVE "Track 1.bin" "Track 2.bin"
cp "$layouts/merged/disc.bin" "$out/cases/loose_first/"

# Refused.
pack zip_password disc.zip split zip -q -X -P secret ARCHIVE "Track 1.bin" "Track 2.bin"
pack 7z_password disc.7z split 7zz a -bd -psecret ARCHIVE "Track 1.bin" "Track 2.bin"
pack 7z_password_names disc.7z split 7zz a -bd -psecret -mhe=on ARCHIVE "Track 1.bin" "Track 2.bin"
pack 7z_parts disc.7z split 7zz a -bd -v20k ARCHIVE "Track 1.bin" "Track 2.bin"
pack zip_other_disc disc.zip other zip -q -X ARCHIVE "Track 1.bin" "Track 2.bin"
pack zip_chd disc.zip merged zip -q -X ARCHIVE disc.bin
(cd "$out/cases/zip_chd" && mkdir -p x && cp "$layouts/split/Track 1.bin" x/disc.chd &&
  rm disc.zip && (cd x && zip -q -X ../disc.zip disc.chd) && rm -r x)
# Stored, so that the changed byte reaches the member's data as it is: the
# zip's CRC-32 catches it.
pack zip_damaged disc.zip split zip -q -X -0 ARCHIVE "Track 1.bin" "Track 2.bin"
flip "$out/cases/zip_damaged/disc.zip" 100000
# A byte of 7z's packed stream (it starts after the 32-byte signature header).
pack 7z_damaged disc.7z split 7zz a -bd ARCHIVE "Track 1.bin" "Track 2.bin"
flip "$out/cases/7z_damaged/disc.7z" 2000
# A byte inside the fourth of the blocks.
pack 7z_blocks_damaged disc.7z split "${blocks[@]}" ARCHIVE "Track 1.bin" "Track 2.bin"
flip "$out/cases/7z_blocks_damaged/disc.7z" 100000
# Track 2's CRC in the plain header changed, with the header's own CRCs
# made right again: the data decodes and only the member's check fails.
pack 7z_crc_lies disc.7z split "${blocks[@]}" -mhc=off ARCHIVE "Track 1.bin" "Track 2.bin"
python3 - "$out/cases/7z_crc_lies/disc.7z" "$layouts/split/Track 2.bin" <<'PY'
import struct, sys, zlib
path, track2 = sys.argv[1], sys.argv[2]
data = bytearray(open(path, "rb").read())
next_offset, next_size = struct.unpack_from("<QQ", data, 12)
start = 32 + next_offset
crc = struct.pack("<I", zlib.crc32(open(track2, "rb").read()))
at = data.find(crc, start)
assert at >= 0 and data.find(crc, at + 1) < 0
data[at] ^= 0xFF
struct.pack_into("<I", data, 28, zlib.crc32(data[start:start + next_size]))
struct.pack_into("<I", data, 8, zlib.crc32(data[12:32]))
open(path, "wb").write(data)
PY
# Track 2 one sector longer than the size its headers give.
mkdir -p "$out/long"
cp "$layouts/split/Track 1.bin" "$out/long/"
{ cat "$layouts/split/Track 2.bin"; head -c 2352 "$layouts/split/Track 2.bin"; } >"$out/long/Track 2.bin"
touch -d @946684800 "$out/long/"*
mkdir -p "$out/cases/zip_size_lies"
(cd "$out/long" && zip -q -X "$out/cases/zip_size_lies/disc.zip" "Track 1.bin" "Track 2.bin")
python3 - "$out/cases/zip_size_lies/disc.zip" "$(stat -c %s "$layouts/split/Track 2.bin")" <<'PY'
import struct, sys
path, size = sys.argv[1], int(sys.argv[2])
data = bytearray(open(path, "rb").read())
name = b"Track 2.bin"
# The uncompressed size in the local header (offset 22) and in the central
# directory's entry (offset 24) of the member.
for signature, field in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
    at = 0
    while True:
        at = data.find(signature, at)
        assert at >= 0, signature
        name_at = at + (30 if field == 22 else 46)
        if data[name_at:name_at + len(name)] == name:
            data[at + field:at + field + 4] = struct.pack("<I", size)
            break
        at += 4
open(path, "wb").write(data)
PY
rm -rf "$out/long"
echo "archives: $out/cases"
