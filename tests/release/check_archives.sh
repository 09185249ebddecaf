#!/usr/bin/env bash
# usage: check_archives.sh DIST MAKE_FIXTURE
# Checks a release folder made by scripts/release.sh:
#  - SHA256SUMS matches the archives;
#  - the Linux programs are static (no interpreter, library or symbol
#    version); the Windows programs need only Windows' own DLLs;
#  - each archive, unpacked, runs as a player runs it: the patch beside the
#    program, a disc folder of the retail sizes dropped on it as the one
#    argument, the new folder made beside the program and verified;
#  - mkpatch, where the archives hold it, starts and shows its usage text.
set -euo pipefail
dist=$(cd "$1" && pwd)
make_fixture=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/patcher-archives.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
mkdir "$work/linux" "$work/windows"
tar -xzf "$dist"/patcher-*-linux-x64.tar.gz -C "$work/linux"
unzip -q "$dist"/patcher-*-windows-x64.zip -d "$work/windows"
linux_app=$(echo "$work"/linux/patcher-*-linux-x64)
windows_app=$(echo "$work"/windows/patcher-*-windows-x64)
for app in "$linux_app" "$windows_app"; do
  [[ -f $app/PLAYERS.md && -n $(ls "$app/notices") ]] || fail "$app: no guide or notices"
  # Every picture the guide links to is in the archive beside it.
  for picture in $(sed -n 's/.*](\(docs\/[^)]*\.png\)).*/\1/p' "$app/PLAYERS.md"); do
    [[ -f $app/$picture ]] || fail "$app: the guide's $picture is missing"
  done
done

echo "=== what the binaries need"
# The Linux programs are linked fully static: no program interpreter, no
# shared library, no symbol version asked of one.
for binary in "$linux_app"/*; do
  [[ -x $binary && ! -d $binary ]] || continue
  ! readelf -l -W "$binary" | grep -q 'INTERP' || fail "$binary asks for a program interpreter (not static)"
  needed=$(readelf -d -W "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  [[ -z $needed ]] || fail "$binary needs $(echo $needed)"
  versions=$(readelf -V -W "$binary" | sed -n 's/^ *0x[0-9a-f]*: *Name: \([^ ]*\).*/\1/p' | sort -uV)
  [[ -z $versions ]] || fail "$binary asks for symbol versions $(echo $versions)"
  echo "$(basename "$binary"): static: no interpreter, no library, no symbol version"
done
windows_dlls=" kernel32.dll msvcrt.dll ucrtbase.dll bcrypt.dll shell32.dll advapi32.dll user32.dll ole32.dll "
for binary in "$windows_app"/*.exe; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/.*DLL Name: //p' | tr 'A-Z' 'a-z')
  for dll in $dlls; do
    [[ $windows_dlls == *" $dll "* || $dll == api-ms-win-* ]] || fail "$binary needs $dll"
  done
  echo "$(basename "$binary"): DLLs: $(echo $dlls)"
done

echo "=== a disc of the retail sizes and its patch"
fixture=$work/fixture
"$make_fixture" disc --sectors 204813 --track2-bytes 2869440 --out "$fixture" >"$work/fixture.log"
expected=$(sed -n 's/^rebuilt Track 1 must be .* SHA-256 \([0-9a-f]*\)$/\1/p' "$work/fixture.log")
[[ -n $expected ]] || fail "make_fixture printed no target digest"

# play NAME APP COMMAND...: runs the program as a player, from another folder,
# with the patch beside it and Enter never pressed, then checks its new folder.
play() {
  local name=$1 app=$2
  shift 2
  cp "$fixture/halvern_brisklow_r5.imgpatch" "$app/"
  local status=0
  (cd "$work" && "$@" </dev/null >"$work/$name.out" 2>"$work/$name.err") || status=$?
  local out=$app/halvern_brisklow_r5_disc
  if ((status != 0)) || ! grep -q '^SUCCESS! Built verified Saturn disc image' "$work/$name.out"; then
    cat "$work/$name.out" "$work/$name.err"
    fail "$name: exit status $status"
  fi
  [[ $(ls "$out" | tr '\n' ' ') == "Track1.bin Track2.bin disc.cue " ]] || fail "$name: $out holds $(ls "$out")"
  [[ $(sha256sum <"$out/Track1.bin" | cut -d' ' -f1) == "$expected" ]] || fail "$name: wrong Track1.bin"
  cmp -s "$out/Track2.bin" "$fixture/disc/Track 2.bin" || fail "$name: wrong Track2.bin"
  [[ $(ls "$fixture/disc" | wc -l) == 2 ]] || fail "$name: wrote into the disc folder"
  rm -rf "$out"
  echo "$name: SUCCESS, new folder beside the program"
}

echo "=== the programs, as players run them"
play linux "$linux_app" env -i PATH=/usr/bin:/bin "$linux_app/patcher" "$fixture/disc"
play windows "$windows_app" env WINEDEBUG=-all wine "$windows_app/patcher.exe" "Z:${fixture//\//\\}\\disc"

for app in "$linux_app" "$windows_app"; do
  [[ -e $app/mkpatch || -e $app/mkpatch.exe ]] || continue
  run=("$app/mkpatch")
  [[ $app == "$windows_app" ]] && run=(env WINEDEBUG=-all wine "$app/mkpatch.exe")
  "${run[@]}" -h >/dev/null 2>"$work/mkpatch.err" || fail "${run[*]} -h: exit status $?"
  grep -q '^Usage of ' "$work/mkpatch.err" || fail "${run[*]} -h: no usage text"
  echo "$(basename "${run[-1]}") -h: usage text"
done
