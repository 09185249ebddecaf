#!/usr/bin/env bash
# Builds the player release from a clean checkout, into dist/:
#   patcher-VERSION-windows-x64.zip     patcher.exe (static), PLAYERS.md, docs/, notices/
#   patcher-VERSION-linux-x64.tar.gz    patcher (static), PLAYERS.md, docs/, notices/
#   patcher-VERSION-web.zip             the web page's static files, HOSTING.md,
#                                       PLAYERS.md, docs/, notices/
#   SHA256SUMS                          of the three archives
# mkpatch goes beside patcher in both archives when the project defines it.
#
# VERSION is the one in the top CMakeLists.txt's project() line. The same
# commit gives byte-identical archives on any path: timestamps come from
# SOURCE_DATE_EPOCH (default: the commit's time), entries are sorted with
# fixed owners and modes, the binaries carry no build paths, build IDs or
# link timestamps. The builds use their own folders, build/dist-linux and
# build/dist-windows, apart from the presets' ones.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

die() { echo "release: $*" >&2; exit 1; }

scripts/setup.sh

version=$(sed -n 's/^project(patcher VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
[[ -n $version ]] || die "no VERSION in the project() line of CMakeLists.txt"
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) || die "not a git checkout: set SOURCE_DATE_EPOCH"
fi
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C

# A release whose guide misses a message the programs print is not made.
if ! guide_check=$(python3 tests/release/guide_messages.py PLAYERS.md); then
  echo "$guide_check" >&2
  die "PLAYERS.md does not explain every message the programs print"
fi
[[ -z $(git status --porcelain 2>/dev/null) ]] || echo "release: note: the checkout has uncommitted changes; they are built in"

# No path of this checkout may reach a binary (__FILE__, debug info).
prefix_map="-ffile-prefix-map=$root/="
build_ids=(-DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$prefix_map"
           -DCMAKE_CXX_FLAGS="$prefix_map")

# Linux: everything linked statically, glibc included. A dynamic glibc would
# tie the binary to the build machine's glibc: linked against 2.36, even the
# start-up code asks for __libc_start_main@GLIBC_2.34.
cmake --fresh -S . -B build/dist-linux -G Ninja "${build_ids[@]}" \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DPATCHER_STATIC=ON \
  -DCMAKE_EXE_LINKER_FLAGS="-s -Wl,--build-id=none" >/dev/null
# Windows: the project links mingw's runtime statically already.
cmake --fresh -S . -B build/dist-windows -G Ninja "${build_ids[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_EXE_LINKER_FLAGS="-s -Wl,--no-insert-timestamp" >/dev/null

# The web page: the program for the browser beside the page's own files.
(
  export EM_CACHE=$root/build/third_party/web/emscripten-cache EM_FROZEN_CACHE= NODE_PATH=/usr/share/nodejs
  cmake --fresh -S . -B build/dist-web -G Ninja "${build_ids[@]}" \
    -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake >/dev/null
  cmake --build build/dist-web -j 4 >/dev/null
)

has_target() { cmake --build "$1" --target help | grep -q "^$2:"; }
programs=(patcher)
if has_target build/dist-linux mkpatch && has_target build/dist-windows mkpatch; then
  programs+=(mkpatch)
fi
cmake --build build/dist-linux --target "${programs[@]}"
cmake --build build/dist-windows --target "${programs[@]}"

# stage NAME BINARY_SUFFIX BUILD NOTICE...: build/dist-stage/NAME, the
# folder each archive holds. A notice is TARGET_NAME=SOURCE_FILE.
stage() {
  local name=$1 suffix=$2 build=$3
  shift 3
  local dir=build/dist-stage/$name
  rm -rf "$dir"
  mkdir -p "$dir/notices"
  local program
  for program in "${programs[@]}"; do
    local binary
    binary=$(find "$build" -name "$program$suffix" -type f -path "*/$program/*" -print -quit)
    [[ -n $binary ]] || binary=$(find "$build" -name "$program$suffix" -type f -print -quit)
    [[ -n $binary ]] || die "$build: no $program$suffix"
    install -m 0755 "$binary" "$dir/$program$suffix"
  done
  install -m 0644 PLAYERS.md "$dir/PLAYERS.md"
  # The pictures the guide shows, where its links look for them.
  install -m 0755 -d "$dir/docs"
  install -m 0644 docs/*.png "$dir/docs/"
  local notice
  for notice in "$@"; do
    install -m 0644 "${notice#*=}" "$dir/notices/${notice%%=*}"
  done
  chmod 0755 "$dir" "$dir/notices" "$dir/docs"
  find "$dir" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

gcc_notices=(GCC-RUNTIME.txt=/usr/share/doc/gcc-12-base/copyright
             GPL-3.txt=/usr/share/common-licenses/GPL-3)
# patcher's CHD writer (cdlz) and mkpatch link liblzma statically.
lzma_notice=(LIBLZMA.txt=/usr/share/doc/liblzma5/copyright)
# The CHD reader and writer in patcher link zlib and libFLAC statically
# (libFLAC for Windows is built from Debian's source of the same package,
# without Ogg; Debian's static libFLAC brings libogg along).
chd_linux_notices=(ZLIB.txt=/usr/share/doc/zlib1g-dev/copyright
                   LIBFLAC.txt=/usr/share/doc/libflac-dev/copyright
                   LIBOGG.txt=/usr/share/doc/libogg-dev/copyright)
chd_windows_notices=(ZLIB.txt=/usr/share/doc/libz-mingw-w64-dev/copyright
                     LIBFLAC.txt=/usr/share/doc/libflac-dev/copyright)
# patcher reads dumps kept in archives through libarchive, built for both
# from Debian's source of the same package (scripts/windows_libraries.sh),
# on the zlib and liblzma above.
archive_notice=(LIBARCHIVE.txt=/usr/share/doc/libarchive-dev/copyright)

linux=patcher-$version-linux-x64
windows=patcher-$version-windows-x64
stage "$linux" "" build/dist-linux \
  "${gcc_notices[@]}" "${lzma_notice[@]}" "${chd_linux_notices[@]}" "${archive_notice[@]}" \
  GLIBC.txt=/usr/share/doc/libc6/copyright LGPL-2.1.txt=/usr/share/common-licenses/LGPL-2.1 \
  OPENSSL.txt=/usr/share/doc/libssl3/copyright APACHE-2.0.txt=/usr/share/common-licenses/Apache-2.0
stage "$windows" .exe build/dist-windows \
  GCC-RUNTIME.txt=/usr/share/doc/gcc-mingw-w64-base/copyright GPL-3.txt=/usr/share/common-licenses/GPL-3 \
  "${lzma_notice[@]}" "${chd_windows_notices[@]}" "${archive_notice[@]}" MINGW-W64.txt=/usr/share/doc/mingw-w64-x86-64-dev/copyright

web=patcher-$version-web
web_dir=build/dist-stage/$web
rm -rf "$web_dir"
mkdir -p "$web_dir/notices"
for file in build/dist-web/site/*; do install -m 0644 "$file" "$web_dir/"; done
install -m 0644 web/HOSTING.md "$web_dir/HOSTING.md"
install -m 0644 PLAYERS.md "$web_dir/PLAYERS.md"
install -m 0755 -d "$web_dir/docs"
install -m 0644 docs/*.png "$web_dir/docs/"
# The page links zlib, liblzma, libFLAC, libarchive and libcrypto, built from
# Debian's source (scripts/web_libraries.sh), and Emscripten's libc and libc++.
for notice in ZLIB.txt=/usr/share/doc/zlib1g-dev/copyright "${lzma_notice[@]}" \
              LIBFLAC.txt=/usr/share/doc/libflac-dev/copyright "${archive_notice[@]}" \
              OPENSSL.txt=/usr/share/doc/libssl3/copyright APACHE-2.0.txt=/usr/share/common-licenses/Apache-2.0 \
              EMSCRIPTEN.txt=/usr/share/doc/emscripten/copyright; do
  install -m 0644 "${notice#*=}" "$web_dir/notices/${notice%%=*}"
done
chmod 0755 "$web_dir" "$web_dir/notices" "$web_dir/docs"
find "$web_dir" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

rm -rf dist
mkdir dist
(
  cd build/dist-stage
  tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
      --format=gnu -cf - "$linux" | gzip -9 -n >"$root/dist/$linux.tar.gz"
  # -X: no extra fields (owners, extended times); times are stored as DOS
  # local time, here UTC.
  find "$windows" -type f | sort | zip -q -X -D -9 "$root/dist/$windows.zip" -@
  find "$web" -type f | sort | zip -q -X -D -9 "$root/dist/$web.zip" -@
)
(cd dist && sha256sum "$windows.zip" "$linux.tar.gz" "$web.zip" >SHA256SUMS)

echo "release: dist/ (${programs[*]}, version $version, SOURCE_DATE_EPOCH $SOURCE_DATE_EPOCH)"
(cd dist && cat SHA256SUMS)
