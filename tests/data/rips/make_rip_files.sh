#!/usr/bin/env bash
# Makes the audio files of this folder with Debian's sox and flac from the
# Track 2 of the rip tests' small disc (150 frames of silent pregap, then 6
# frames of noise), which the chd_fixture tool writes. Run from anywhere;
# needs a configured release build (cmake --preset release).
#
#   with_pregap.wav, with_pregap.flac   the whole track
#   no_pregap.wav, no_pregap.flac       the track without its pregap
#   mono_8bit.wav, rate_48k.wav         WAV files of other formats (refused)
#   24bit.flac                          a FLAC file of another format (refused)
#
# The ISO and the cue sheets are written by the tests themselves.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
cmake --build "$root/build/release" --target chd_fixture >/dev/null
fixture="$root/build/release/tools/chd_fixture"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$fixture" rip "$work/rip"
track2="$work/rip/Track 2.bin"
tail -c +$((150 * 2352 + 1)) "$track2" >"$work/no_pregap.raw"

raw=(-t raw -r 44100 -e signed-integer -b 16 -c 2 -L)
flac_raw=(--silent --force --force-raw-format --endian=little --sign=signed --channels=2 --bps=16
          --sample-rate=44100)
sox -V1 "${raw[@]}" "$track2" "$here/with_pregap.wav"
sox -V1 "${raw[@]}" "$work/no_pregap.raw" "$here/no_pregap.wav"
flac "${flac_raw[@]}" -o "$here/with_pregap.flac" "$track2"
flac "${flac_raw[@]}" -o "$here/no_pregap.flac" "$work/no_pregap.raw"
sox -V1 "$here/no_pregap.wav" -b 8 -c 1 "$here/mono_8bit.wav"
sox -V1 "$here/no_pregap.wav" -r 48000 "$here/rate_48k.wav"
sox -V1 "$here/no_pregap.wav" -b 24 "$work/24bit.wav"
flac --silent --force -o "$here/24bit.flac" "$work/24bit.wav"

# Each lossless file must give back the bytes it was made from.
flac --silent --force -d --force-raw-format --endian=little --sign=signed -o "$work/back.raw" \
  "$here/with_pregap.flac"
cmp "$track2" "$work/back.raw"
sox -V1 "$here/no_pregap.wav" -t raw "$work/back.raw"
cmp "$work/no_pregap.raw" "$work/back.raw"
ls -l "$here"
