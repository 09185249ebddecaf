#!/usr/bin/env bash
# The demo (Linux only): set up, build patcher and the fixture tool (release
# preset), make a small synthetic disc with a matching patch, and run patcher
# on them with explicit options. Ends with patcher's own success summary and
# exit status.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --linux-only   # no Windows toolchain, Wine or Windows libraries
cmake --preset release >/dev/null
cmake --build --preset release --target patcher make_fixture

work=$(mktemp -d "${TMPDIR:-/tmp}/patcher-demo.XXXXXX")
echo
echo "=== make_fixture demo $work   (the demo files stay there)"
build/release/tools/make_fixture demo "$work"

args=(-track1 "$work/disc/Track 1.bin" -track2 "$work/disc/Track 2.bin"
      -patch "$work/halvern_brisklow_r5.imgpatch" -out "$work/halvern_brisklow_r5_disc")
echo
echo "=== patcher ${args[*]}"
exec build/release/patcher/patcher "${args[@]}"
